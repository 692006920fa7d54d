// Recording versions of the script commands' hooks for the executor tests: each call is kept
// as one line "name:argument|argument...".
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> hookCalls;
