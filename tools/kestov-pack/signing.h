// Authenticode signing through osslsigncode, and the check that a signed self-extracting file
// keeps its archive and script inside the signed part.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct SignRequest {
  std::filesystem::path certificate;   // PEM (or DER) certificate chain
  std::filesystem::path key;           // private key
  std::filesystem::path passwordFile;  // optional: the key's password
  std::string description;             // optional: -n
  std::string timestampUrl;            // optional: an RFC 3161 time-stamp server
};

// Signs input into output. Throws PackError when osslsigncode is missing or fails.
void SignFile(const std::filesystem::path& input, const std::filesystem::path& output,
              const SignRequest& request);

// Runs osslsigncode verify; trusted is a CA file (empty: the system's) for the signer's and the
// time-stamp server's chains. Gives its verdict line by line in report. Throws PackError when
// the file is missing, not signed, has bytes behind its signature, was changed after signing
// (its hash no longer matches), or its certificate chain does not verify, saying which.
void VerifySignature(const std::filesystem::path& file, const std::filesystem::path& trusted,
                     std::vector<std::string>& report);

// Checks the layout of a signed self-extracting file: the certificate table is the last thing
// in the file, the end record and script that the module takes (searching up to the start of
// the certificate table, and also up to the very end of the file) are the same and lie before
// it, with at most alignment padding between, and the certificate table holds no end record
// signature. Throws PackError for the first fault; report gets one line per finding.
void CheckSignedLayout(const std::filesystem::path& file, std::vector<std::string>& report);
