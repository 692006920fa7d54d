// The inflater's 32-bit x86 fast loop (see inflate_i686.h), in GNU assembler syntax.
//
// Registers through the loop:
//   ebx  the bit buffer, next bit lowest       esi  the input pointer
//   edx  the bit count (low five bits exact)   edi  the output pointer
//   ecx  the current table entry               ebp  the literal/length table
//   eax  scratch
// A refill ORs the next four input bytes in above the count and moves the input on by the
// whole bytes it took, which leaves 24 to 31 bits counted and the whole buffer holding input
// bits. An entry is dropped by shifting the buffer by it (the shift takes its low five bits,
// its bits to drop) and subtracting it whole from the count, whose low five bits stay exact.
// The rest of the loop's state lives in the stack frame:
//   0 distance table   4 input limit   8 output limit   12 window   16 round offset
//   20 window end      28 scratch
//   36 the loop record (the caller's argument, behind the four saved registers)
//   40 literal/length table
// From a length to the copy of its match, ebp holds the length and then the match end; the
// copy uses SSE2 (xmm0). The file holds two builds of the loop, the second for BMI2 (below),
// with the same registers, frame and results.
#include "codec/inflate_i686.h"

#if HAVE_I686_LOOP

#include <cstddef>

// The numbers the assembly spells out, named, each checked against what it stands for.
// A number in the text as the assembler reads it (decimal or 0x hex, maybe negative).
consteval int64_t AsmNumber(const char* text) {
  bool negative = *text == '-';
  if (negative) ++text;
  int base = 10;
  if (text[0] == '0' && text[1] == 'x') {
    base = 16;
    text += 2;
  }
  int64_t value = 0;
  for (; *text; ++text) {
    int digit = *text <= '9' ? *text - '0' : *text - 'a' + 10;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// The loop record's fields.
#define R_LITERALS "0"
#define R_DISTANCES "4"
#define R_IN "8"
#define R_IN_LIMIT "12"
#define R_OUT "16"
#define R_OUT_LIMIT "20"
#define R_WINDOW "24"
#define R_ROUND_OFFSET "28"
#define R_BITS "32"
#define R_COUNT "36"
#define R_LENGTH "40"
#define R_DISTANCE "44"
static_assert(offsetof(InflateLoopI686, literals) == AsmNumber(R_LITERALS));
static_assert(offsetof(InflateLoopI686, distances) == AsmNumber(R_DISTANCES));
static_assert(offsetof(InflateLoopI686, in) == AsmNumber(R_IN));
static_assert(offsetof(InflateLoopI686, inLimit) == AsmNumber(R_IN_LIMIT));
static_assert(offsetof(InflateLoopI686, out) == AsmNumber(R_OUT));
static_assert(offsetof(InflateLoopI686, outLimit) == AsmNumber(R_OUT_LIMIT));
static_assert(offsetof(InflateLoopI686, window) == AsmNumber(R_WINDOW));
static_assert(offsetof(InflateLoopI686, roundOffset) == AsmNumber(R_ROUND_OFFSET));
static_assert(offsetof(InflateLoopI686, bits) == AsmNumber(R_BITS));
static_assert(offsetof(InflateLoopI686, count) == AsmNumber(R_COUNT));
static_assert(offsetof(InflateLoopI686, length) == AsmNumber(R_LENGTH));
static_assert(offsetof(InflateLoopI686, distance) == AsmNumber(R_DISTANCE));

// The stack frame (see the top of the file): 4-byte slots below FRAME_SIZE, the four saved
// registers and the return address above it, then the argument.
#define FRAME_SIZE "48"
#define F_DISTANCES "0"
#define F_IN_LIMIT "4"
#define F_OUT_LIMIT "8"
#define F_WINDOW "12"
#define F_ROUND_OFFSET "16"
#define F_WINDOW_END "20"
#define F_SCRATCH "28"
#define F_RECORD "36"
#define F_LITERALS "40"
#define F_ARGUMENT "68"
consteval bool FrameSlotsApart() {
  const char* slots[] = {F_DISTANCES,  F_IN_LIMIT, F_OUT_LIMIT, F_WINDOW,  F_ROUND_OFFSET,
                         F_WINDOW_END, F_SCRATCH,  F_RECORD,    F_LITERALS};
  for (int a = 0; a < 9; ++a) {
    if (AsmNumber(slots[a]) % 4 != 0 || AsmNumber(slots[a]) + 4 > AsmNumber(FRAME_SIZE))
      return false;
    for (int b = 0; b < a; ++b)
      if (AsmNumber(slots[a]) == AsmNumber(slots[b])) return false;
  }
  return true;
}
static_assert(FrameSlotsApart());
static_assert(AsmNumber(FRAME_SIZE) % 16 == 0);
static_assert(AsmNumber(F_ARGUMENT) == AsmNumber(FRAME_SIZE) + 4 * 4 + 4);

// The results, the window and the first-level literal/length index.
#define RESULT_BAD_DATA "1"
#define RESULT_LIMIT "-1"
#define RESULT_BLOCK_END "-2"
#define RESULT_GENERAL_MATCH "-3"
#define WINDOW_BYTES "0x10000"
#define LITERAL_ROOT_MASK "0x7ff"
static_assert(AsmNumber(RESULT_BAD_DATA) == INFLATE_BAD_DATA);
static_assert(AsmNumber(RESULT_LIMIT) == I686_LIMIT);
static_assert(AsmNumber(RESULT_BLOCK_END) == I686_BLOCK_END);
static_assert(AsmNumber(RESULT_GENERAL_MATCH) == I686_GENERAL_MATCH);
static_assert(AsmNumber(WINDOW_BYTES) == WINDOW_SIZE);
static_assert(AsmNumber(LITERAL_ROOT_MASK) == (1 << LITERAL_ROOT_BITS) - 1);
// The distance table's first level is indexed by the buffer's low byte (movzbl %bl).
static_assert(DISTANCE_ROOT_BITS == 8);

// A table entry's fields: its flags as a byte test of ch (the entry's bits 8-15), the end flag
// and the code bits as masks of the whole entry.
#define CH_LITERAL "0x80"
#define CH_SPECIAL "0x40"
#define CH_LITERAL_OR_SPECIAL "0xc0"
#define END_FLAG "0x2000"
#define CODE_BITS_FIELD "0x1f00"
static_assert(AsmNumber(CH_LITERAL) << 8 == ENTRY_LITERAL);
static_assert(AsmNumber(CH_SPECIAL) << 8 == ENTRY_SPECIAL);
static_assert(AsmNumber(CH_LITERAL_OR_SPECIAL) << 8 == (ENTRY_LITERAL | ENTRY_SPECIAL));
static_assert(AsmNumber(END_FLAG) == ENTRY_END);
static_assert(EntryCodeBits(AsmNumber(CODE_BITS_FIELD)) == 0x1F &&
              EntryCodeBits(~uint32_t(AsmNumber(CODE_BITS_FIELD))) == 0);
// The code bits sit above the bits to drop, below the flags: a shift by an entry (its low
// five bits) drops its bits, and the flags stay out of the count's low five bits.
static_assert(EntryDropBits(AsmNumber(CODE_BITS_FIELD)) == 0 &&
              (AsmNumber(CODE_BITS_FIELD) & (ENTRY_END | ENTRY_SPECIAL | ENTRY_LITERAL)) == 0);

// Each loop is a naked function: the assembly is its whole body. GCC must not clone it
// either (clang, which builds the 32-bit fuzz target, has no clones to prevent).
#if defined(__clang__)
#define LOOP_FUNCTION [[gnu::naked, gnu::noinline]]
#else
#define LOOP_FUNCTION [[gnu::naked, gnu::noinline, gnu::noclone]]
#endif

// Refills the bit buffer (eax and ecx are lost).
#define REFILL           \
  "mov (%esi), %eax\n\t" \
  "mov %edx, %ecx\n\t"   \
  "shl %cl, %eax\n\t"    \
  "or %eax, %ebx\n\t"    \
  "not %ecx\n\t"         \
  "shr $3, %ecx\n\t"     \
  "and $3, %ecx\n\t"     \
  "add %ecx, %esi\n\t"   \
  "or $24, %edx\n\t"
// The same, keeping the entry in ecx (the count comes to ecx for the shift meanwhile).
#define REFILL_KEEP_ENTRY \
  "xchg %ecx, %edx\n\t"   \
  "mov (%esi), %eax\n\t"  \
  "shl %cl, %eax\n\t"     \
  "or %eax, %ebx\n\t"     \
  "mov %ecx, %eax\n\t"    \
  "not %eax\n\t"          \
  "shr $3, %eax\n\t"      \
  "and $3, %eax\n\t"      \
  "add %eax, %esi\n\t"    \
  "or $24, %ecx\n\t"      \
  "xchg %ecx, %edx\n\t"
// The first-level literal/length entry of the next bits into ecx.
#define LOOKUP              \
  "mov %ebx, %eax\n\t"      \
  "and $" LITERAL_ROOT_MASK \
  ", %eax\n\t"              \
  "mov (%ebp,%eax,4), %ecx\n\t"
// Drops the entry in ecx.
#define DROP_ENTRY    \
  "shr %cl, %ebx\n\t" \
  "sub %ecx, %edx\n\t"
// Takes the literal entry in ecx: drops it and writes its byte.
#define LITERAL         \
  DROP_ENTRY            \
  "shr $16, %ecx\n\t"   \
  "mov %cl, (%edi)\n\t" \
  "add $1, %edi\n\t"
// The value of the length or distance entry in ecx and its extra bits into eax, the entry
// dropped: the entry's bits to drop (at least one) cut from the buffer by shifting them to
// the top and back, shifted down past its code bits, and its base added.
#define ENTRY_VALUE               \
  "mov %ebx, %eax\n\t" DROP_ENTRY \
  "neg %cl\n\t"                   \
  "shl %cl, %eax\n\t"             \
  "shr %cl, %eax\n\t"             \
  "mov %ch, %cl\n\t"              \
  "shr %cl, %eax\n\t"             \
  "shr $16, %ecx\n\t"             \
  "add %ecx, %eax\n\t"
// For the link entry in ecx: drops the first-level bits and gives in eax the index of the
// sub-table's entry, the link's offset plus as many more bits as it says. (The link's flag
// sits above the five bits a shift uses.)
#define LINK_INDEX                \
  "mov %ecx, %eax\n\t" DROP_ENTRY \
  "mov %ah, %cl\n\t"              \
  "shr $16, %eax\n\t"             \
  "mov %eax, " F_SCRATCH          \
  "(%esp)\n\t"                    \
  "mov $1, %eax\n\t"              \
  "shl %cl, %eax\n\t"             \
  "sub $1, %eax\n\t"              \
  "and %ebx, %eax\n\t"            \
  "add " F_SCRATCH "(%esp), %eax\n\t"

// Saves the registers the caller keeps, copies the loop's constants into the frame and loads
// the loop's registers (the count as it was handed over).
#define PROLOGUE              \
  "push %ebp\n\t"             \
  "push %ebx\n\t"             \
  "push %esi\n\t"             \
  "push %edi\n\t"             \
  "sub $" FRAME_SIZE          \
  ", %esp\n\t"                \
  "mov " F_ARGUMENT           \
  "(%esp), %ecx\n\t"          \
  "mov %ecx, " F_RECORD       \
  "(%esp)\n\t"                \
  "mov " R_DISTANCES          \
  "(%ecx), %eax\n\t"          \
  "mov %eax, " F_DISTANCES    \
  "(%esp)\n\t"                \
  "mov " R_IN_LIMIT           \
  "(%ecx), %eax\n\t"          \
  "mov %eax, " F_IN_LIMIT     \
  "(%esp)\n\t"                \
  "mov " R_OUT_LIMIT          \
  "(%ecx), %eax\n\t"          \
  "mov %eax, " F_OUT_LIMIT    \
  "(%esp)\n\t"                \
  "mov " R_WINDOW             \
  "(%ecx), %eax\n\t"          \
  "mov %eax, " F_WINDOW       \
  "(%esp)\n\t"                \
  "add $" WINDOW_BYTES        \
  ", %eax\n\t"                \
  "mov %eax, " F_WINDOW_END   \
  "(%esp)\n\t"                \
  "mov " R_ROUND_OFFSET       \
  "(%ecx), %eax\n\t"          \
  "mov %eax, " F_ROUND_OFFSET \
  "(%esp)\n\t"                \
  "mov " R_LITERALS           \
  "(%ecx), %ebp\n\t"          \
  "mov %ebp, " F_LITERALS     \
  "(%esp)\n\t"                \
  "mov " R_IN                 \
  "(%ecx), %esi\n\t"          \
  "mov " R_OUT                \
  "(%ecx), %edi\n\t"          \
  "mov " R_BITS               \
  "(%ecx), %ebx\n\t"          \
  "mov " R_COUNT "(%ecx), %edx\n\t"
// Writes the loop's registers back to the record (eax holds the result) and returns.
#define EPILOGUE       \
  "mov " F_RECORD      \
  "(%esp), %ecx\n\t"   \
  "mov %esi, " R_IN    \
  "(%ecx)\n\t"         \
  "mov %edi, " R_OUT   \
  "(%ecx)\n\t"         \
  "mov %ebx, " R_BITS  \
  "(%ecx)\n\t"         \
  "mov %edx, " R_COUNT \
  "(%ecx)\n\t"         \
  "add $" FRAME_SIZE   \
  ", %esp\n\t"         \
  "pop %edi\n\t"       \
  "pop %esi\n\t"       \
  "pop %ebx\n\t"       \
  "pop %ebp\n\t"       \
  "ret\n\t"

// Sources closer than 8 bytes (eax the gap, ecx the source, ebp the match end): a pattern of
// 1, 2 or 4 bytes repeats as 16 bytes; one of 5 to 7 bytes is copied 4 bytes at a time, one
// of 3 bytes once and then 4 bytes at a time from two patterns back. P prefixes the labels.
// clang-format off
#define CLOSE_COPIES(P)              \
  "cmp $4, %eax\n\t"                 \
  "ja .L" P "_gap4\n\t"              \
  "je .L" P "_pattern4\n\t"          \
  "cmp $2, %eax\n\t"                 \
  "ja .L" P "_gap3\n\t"              \
  "je .L" P "_pattern2\n\t"          \
  "movzbl (%ecx), %eax\n\t"          \
  "imul $0x01010101, %eax, %eax\n\t" \
  "movd %eax, %xmm0\n\t"             \
  "jmp .L" P "_repeat\n"             \
  ".L" P "_pattern2:\n\t"            \
  "movzwl (%ecx), %eax\n\t"          \
  "imul $0x00010001, %eax, %eax\n\t" \
  "movd %eax, %xmm0\n\t"             \
  "jmp .L" P "_repeat\n"             \
  ".L" P "_pattern4:\n\t"            \
  "movd (%ecx), %xmm0\n"             \
  ".L" P "_repeat:\n\t"              \
  "pshufd $0, %xmm0, %xmm0\n\t"      \
  "4:\n\t"                           \
  "movdqu %xmm0, (%edi)\n\t"         \
  "movdqu %xmm0, 16(%edi)\n\t"       \
  "add $32, %edi\n\t"                \
  "cmp %ebp, %edi\n\t"               \
  "jb 4b\n\t"                        \
  "jmp .L" P "_match_done\n"         \
  ".L" P "_gap3:\n\t"                \
  "movzbl (%ecx), %eax\n\t"          \
  "mov %al, (%edi)\n\t"              \
  "movzbl 1(%ecx), %eax\n\t"         \
  "mov %al, 1(%edi)\n\t"             \
  "movzbl 2(%ecx), %eax\n\t"         \
  "mov %al, 2(%edi)\n\t"             \
  "add $3, %edi\n\t"                 \
  "lea -6(%edi), %ecx\n"             \
  ".L" P "_gap4:\n\t"                \
  "movd (%ecx), %xmm0\n\t"           \
  "movd %xmm0, (%edi)\n\t"           \
  "add $4, %ecx\n\t"                 \
  "add $4, %edi\n\t"                 \
  "cmp %ebp, %edi\n\t"               \
  "jb .L" P "_gap4\n\t"              \
  "jmp .L" P "_match_done\n"
// clang-format on

// The match source (eax the distance, ebp the length): behind out, or in the previous round
// of the window, ahead of out at the same distance counted round its end, where out less the
// distance is before the window start (chosen without a branch; nothing is mapped in the
// lowest 64 KiB, so that subtraction cannot wrap). A source reaching past the window end (one
// that wraps, or one before the entry, which the round offset moves far beyond) goes back to
// the caller. The distance is kept at " F_SCRATCH "(%esp). P prefixes the labels.
// clang-format off
#define MATCH_SOURCE(P)              \
  "mov %eax, " F_SCRATCH "(%esp)\n\t"           \
  "mov %edi, %ecx\n\t"               \
  "sub %eax, %ecx\n\t"               \
  "mov " F_ROUND_OFFSET "(%esp), %eax\n\t"           \
  "add %ecx, %eax\n\t"               \
  "cmp " F_WINDOW "(%esp), %ecx\n\t"           \
  "cmovb %eax, %ecx\n\t"             \
  "lea (%ecx,%ebp), %eax\n\t"        \
  "cmp " F_WINDOW_END "(%esp), %eax\n\t"           \
  "ja .L" P "_general_match\n\t"
// clang-format on

LOOP_FUNCTION int InflateFastI686(InflateLoopI686*) {
  asm(PROLOGUE
          // Every step starts with a first-level entry looked up after a refill.
          REFILL LOOKUP
      ".p2align 4\n"
      ".Li686_step:\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz .Li686_not_literal\n\t"
      // Up to two literals a step, each followed by a refill that the lookup of the next
      // entry does not wait for: it takes the bits left before the refill, at least 21 after
      // a first-level literal (11 bits at most), and every step starts refilled.
      LITERAL LOOKUP REFILL_KEEP_ENTRY
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz .Li686_not_literal\n\t" LITERAL LOOKUP REFILL_KEEP_ENTRY
      ".Li686_next_step:\n\t"
      "cmp " F_IN_LIMIT "(%esp), %esi\n\t"
      "ja .Li686_limit\n\t"
      "cmp " F_OUT_LIMIT "(%esp), %edi\n\t"
      "jb .Li686_step\n\t"
      "jmp .Li686_limit\n"

      ".Li686_not_literal:\n\t"
      "testb $" CH_SPECIAL ", %ch\n\t"
      "jnz .Li686_special\n"

      // A length (at least 8 bits left after it), then its distance: a first-level distance
      // code takes up to 8 + 13 bits, a longer one up to 15 + 13.
      ".Li686_length:\n\t" ENTRY_VALUE
      "mov %eax, %ebp\n\t"
      "mov %edx, %eax\n\t"
      "and $31, %eax\n\t"
      "cmp $15, %eax\n\t"
      "jae 1f\n\t" REFILL
      "1:\n\t"
      "mov " F_DISTANCES "(%esp), %ecx\n\t"
      "movzbl %bl, %eax\n\t"
      "mov (%ecx,%eax,4), %ecx\n\t"
      "testb $" CH_LITERAL_OR_SPECIAL ", %ch\n\t"
      "jnz .Li686_distance_special\n"
      ".Li686_distance:\n\t"
      "mov %edx, %eax\n\t"
      "and $31, %eax\n\t"
      "cmp %al, %cl\n\t"
      "ja .Li686_distance_refill\n\t" ENTRY_VALUE
      ".Li686_have_distance:\n\t"
      MATCH_SOURCE("i686")
      "mov %edi, %eax\n\t"
      "sub %ecx, %eax\n\t"
      "add %edi, %ebp\n\t"
      "cmp $8, %eax\n\t"
      "jb .Li686_short_gap\n\t"
      // 8 bytes at a time, each read at least 8 bytes behind the write (or ahead of it), 32
      // a round: up to 31 bytes past the match, ahead of every source a Deflate distance
      // reaches before they are written again.
      "3:\n\t"
      "movq (%ecx), %xmm0\n\t"
      "movq %xmm0, (%edi)\n\t"
      "movq 8(%ecx), %xmm0\n\t"
      "movq %xmm0, 8(%edi)\n\t"
      "movq 16(%ecx), %xmm0\n\t"
      "movq %xmm0, 16(%edi)\n\t"
      "movq 24(%ecx), %xmm0\n\t"
      "movq %xmm0, 24(%edi)\n\t"
      "add $32, %ecx\n\t"
      "add $32, %edi\n\t"
      "cmp %ebp, %edi\n\t"
      "jb 3b\n"
      // The next entry depends on none of the copy, so it is looked up alongside it.
      ".Li686_match_done:\n\t"
      "mov %ebp, %edi\n\t"
      "mov " F_LITERALS "(%esp), %ebp\n\t" REFILL LOOKUP
      "jmp .Li686_next_step\n"

      ".Li686_short_gap:\n\t" CLOSE_COPIES("i686")

      // A distance whose extra bits are not all in the buffer: its code bits dropped, a
      // refill, then the extra bits.
      ".Li686_distance_refill:\n\t"
      "mov %ecx, " F_SCRATCH "(%esp)\n\t"
      "movzbl %ch, %ecx\n\t"
      "shr %cl, %ebx\n\t"
      "sub %ecx, %edx\n\t" REFILL
      "mov " F_SCRATCH "(%esp), %ecx\n\t"
      "movzbl %cl, %eax\n\t"
      "movzbl %ch, %ecx\n\t"
      "sub %ecx, %eax\n\t"
      "mov %eax, %ecx\n\t"
      "mov $1, %eax\n\t"
      "shl %cl, %eax\n\t"
      "sub $1, %eax\n\t"
      "and %ebx, %eax\n\t"
      "shr %cl, %ebx\n\t"
      "sub %ecx, %edx\n\t"
      "mov " F_SCRATCH "(%esp), %ecx\n\t"
      "shr $16, %ecx\n\t"
      "add %ecx, %eax\n\t"
      "jmp .Li686_have_distance\n"

      // A link, the end of the block or an invalid code in the literal/length table.
      ".Li686_special:\n\t"
      "test $" CODE_BITS_FIELD ", %ecx\n\t"
      "jz .Li686_end_or_invalid\n\t" LINK_INDEX
      "mov (%ebp,%eax,4), %ecx\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz 6f\n\t" LITERAL REFILL LOOKUP
      "jmp .Li686_next_step\n"
      "6:\n\t"
      "testb $" CH_SPECIAL ", %ch\n\t"
      "jz .Li686_length\n"
      ".Li686_end_or_invalid:\n\t" DROP_ENTRY
      "mov $" RESULT_BLOCK_END ", %eax\n\t"
      "test $" END_FLAG ", %ecx\n\t"
      "jnz .Li686_exit\n"
      ".Li686_invalid:\n\t"
      "mov $" RESULT_BAD_DATA ", %eax\n\t"
      "jmp .Li686_exit\n"

      // A link or an invalid code in the distance table.
      ".Li686_distance_special:\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jnz .Li686_invalid\n\t"
      "test $" CODE_BITS_FIELD ", %ecx\n\t"
      "jz .Li686_invalid\n\t" LINK_INDEX
      "mov " F_DISTANCES "(%esp), %ecx\n\t"
      "mov (%ecx,%eax,4), %ecx\n\t"
      "testb $" CH_LITERAL_OR_SPECIAL ", %ch\n\t"
      "jnz .Li686_invalid\n\t"
      "jmp .Li686_distance\n"

      ".Li686_general_match:\n\t"
      "mov " F_RECORD "(%esp), %ecx\n\t"
      "mov %ebp, " R_LENGTH "(%ecx)\n\t"
      "mov " F_SCRATCH "(%esp), %eax\n\t"
      "mov %eax, " R_DISTANCE "(%ecx)\n\t"
      "mov $" RESULT_GENERAL_MATCH ", %eax\n\t"
      "jmp .Li686_exit\n"

      ".Li686_limit:\n\t"
      "mov $" RESULT_LIMIT ", %eax\n"
      ".Li686_exit:\n\t" EPILOGUE);
}

// The loop's BMI2 build, for processors that have it: shifts by any register (and from
// memory), so the entry stays in ecx through a refill and takes its value without shifts by cl.
// The count is kept exact in its low byte (0 to 31; the prologue clears the bits above the
// five), so a count is compared with a drop in one instruction. A refill ORs the next four
// input bytes in above the count and moves the input on by the bytes it took.
#define B_REFILL(s)       \
  "shlx %edx, (%esi), " s \
  "\n\t"                  \
  "or " s                 \
  ", %ebx\n\t"            \
  "rorx $3, %edx, " s     \
  "\n\t"                  \
  "and $3, " s            \
  "\n\t"                  \
  "sub " s                \
  ", %esi\n\t"            \
  "add $3, %esi\n\t"      \
  "or $24, %edx\n\t"
// Drops the entry in ecx.
#define B_DROP                \
  "shrx %ecx, %ebx, %ebx\n\t" \
  "sub %ecx, %edx\n\t"
// Takes the literal entry in ecx (drops it, writes its byte) and looks the next entry up.
#define B_LITERAL_LOOKUP        \
  B_DROP                        \
  "mov %ebx, %eax\n\t"          \
  "and $" LITERAL_ROOT_MASK     \
  ", %eax\n\t"                  \
  "shr $16, %ecx\n\t"           \
  "mov %cl, (%edi)\n\t"         \
  "mov (%ebp,%eax,4), %ecx\n\t" \
  "add $1, %edi\n\t"
// Takes the literal entry in ecx.
#define B_LITERAL       \
  B_DROP                \
  "shr $16, %ecx\n\t"   \
  "mov %cl, (%edi)\n\t" \
  "add $1, %edi\n\t"
// The value of the length or distance entry in ecx into eax (its extra bits, cut off above
// its bits to drop and shifted down past its code bits, plus its base), the entry dropped.
#define B_VALUE                      \
  "bzhi %ecx, %ebx, %eax\n\t" B_DROP \
  "shr $8, %ecx\n\t"                 \
  "shrx %ecx, %eax, %eax\n\t"        \
  "shr $8, %ecx\n\t"                 \
  "add %ecx, %eax\n\t"

LOOP_FUNCTION int InflateFastI686Bmi2(InflateLoopI686*) {
  asm(PROLOGUE
      "and $31, %edx\n\t"
      // Every step starts with a refill and a first-level entry (at least 24 bits counted).
      B_REFILL("%eax") LOOKUP
      ".p2align 4\n"
      ".Lb_step:\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz .Lb_not_literal\n\t"
      // Up to two literals, each followed by a refill that the next lookup does not wait for
      // (it takes the bits left before it: at least 13).
      B_LITERAL_LOOKUP B_REFILL("%eax")
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz .Lb_not_literal\n\t"
      B_LITERAL_LOOKUP B_REFILL("%eax")
      ".Lb_next_step:\n\t"
      "cmp " F_IN_LIMIT "(%esp), %esi\n\t"
      "ja .Lb_limit\n\t"
      "cmp " F_OUT_LIMIT "(%esp), %edi\n\t"
      "jb .Lb_step\n\t"
      "jmp .Lb_limit\n"

      ".Lb_not_literal:\n\t"
      "testb $" CH_SPECIAL ", %ch\n\t"
      "jnz .Lb_special\n"
      // A length (at least 24 bits counted before it, at least 8 after), its distance entry
      // looked up, then a refill before the distance takes its bits (at most 21).
      ".Lb_length:\n\t" B_VALUE
      "mov %eax, %ebp\n\t"
      "mov " F_DISTANCES "(%esp), %ecx\n\t"
      "movzbl %bl, %eax\n\t"
      "mov (%ecx,%eax,4), %ecx\n\t" B_REFILL("%eax")
      "testb $" CH_LITERAL_OR_SPECIAL ", %ch\n\t"
      "jnz .Lb_distance_special\n"
      ".Lb_distance:\n\t" B_VALUE
      // The source, and the gap from it to out.
      ".Lb_have_distance:\n\t"
      MATCH_SOURCE("b")
      "mov %edi, %eax\n\t"
      "sub %ecx, %eax\n\t"
      "cmp %ebp, %eax\n\t"
      "jb .Lb_overlapping\n\t"
      "add %edi, %ebp\n\t"
      // A match no longer than its distance (or from the previous round) reads only bytes
      // that it does not write, those past its end aside: a round's loads go before its
      // stores, so that none waits for a store it overlaps.
      ".Lb_copy_apart:\n\t"
      "movdqu (%ecx), %xmm0\n\t"
      "movdqu 16(%ecx), %xmm1\n\t"
      "movdqu %xmm0, (%edi)\n\t"
      "movdqu %xmm1, 16(%edi)\n\t"
      "add $32, %ecx\n\t"
      "add $32, %edi\n\t"
      "cmp %ebp, %edi\n\t"
      "jb .Lb_copy_apart\n\t"
      "jmp .Lb_match_done\n"
      ".Lb_overlapping:\n\t"
      "add %edi, %ebp\n\t"
      "cmp $16, %eax\n\t"
      "jb .Lb_short_gap\n"
      // A longer one, 16 bytes at a time, each read 16 bytes or more behind the write.
      ".Lb_copy16:\n\t"
      "movdqu (%ecx), %xmm0\n\t"
      "movdqu %xmm0, (%edi)\n\t"
      "movdqu 16(%ecx), %xmm0\n\t"
      "movdqu %xmm0, 16(%edi)\n\t"
      "add $32, %ecx\n\t"
      "add $32, %edi\n\t"
      "cmp %ebp, %edi\n\t"
      "jb .Lb_copy16\n"
      // The next entry comes from the bits left after the distance, without waiting for the
      // refill: the refill before the distance filled the whole buffer with input bits, and a
      // distance takes at most 21 of them.
      ".Lb_match_done:\n\t"
      "mov %ebp, %edi\n\t"
      "mov " F_LITERALS "(%esp), %ebp\n\t" LOOKUP B_REFILL("%eax")
      "jmp .Lb_next_step\n"

      // Closer sources: 8 bytes at a time from 8 to 15 bytes back, below as the loop above.
      ".Lb_short_gap:\n\t"
      "cmp $8, %eax\n\t"
      "jb .Lb_under8\n"
      "5:\n\t"
      "movq (%ecx), %xmm0\n\t"
      "movq %xmm0, (%edi)\n\t"
      "movq 8(%ecx), %xmm0\n\t"
      "movq %xmm0, 8(%edi)\n\t"
      "add $16, %ecx\n\t"
      "add $16, %edi\n\t"
      "cmp %ebp, %edi\n\t"
      "jb 5b\n\t"
      "jmp .Lb_match_done\n"
      ".Lb_under8:\n\t"
      CLOSE_COPIES("b")

      // A link, the end of the block or an invalid code; a length from a sub-table is
      // reached with a refill.
      ".Lb_special:\n\t"
      "test $" CODE_BITS_FIELD ", %ecx\n\t"
      "jz .Lb_end_or_invalid\n\t" LINK_INDEX
      "mov (%ebp,%eax,4), %ecx\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jz 6f\n\t" B_LITERAL B_REFILL("%eax") LOOKUP
      "jmp .Lb_next_step\n"
      "6:\n\t"
      "testb $" CH_SPECIAL ", %ch\n\t"
      "jnz .Lb_end_or_invalid\n\t" B_REFILL("%eax")
      "jmp .Lb_length\n"
      ".Lb_end_or_invalid:\n\t" B_DROP
      "mov $" RESULT_BLOCK_END ", %eax\n\t"
      "test $" END_FLAG ", %ecx\n\t"
      "jnz .Lb_exit\n"
      ".Lb_invalid:\n\t"
      "mov $" RESULT_BAD_DATA ", %eax\n\t"
      "jmp .Lb_exit\n"

      // A link or an invalid code in the distance table; the sub-table's entry (at most 20
      // bits) is taken after a refill.
      ".Lb_distance_special:\n\t"
      "testb $" CH_LITERAL ", %ch\n\t"
      "jnz .Lb_invalid\n\t"
      "test $" CODE_BITS_FIELD ", %ecx\n\t"
      "jz .Lb_invalid\n\t" LINK_INDEX
      "mov " F_DISTANCES "(%esp), %ecx\n\t"
      "mov (%ecx,%eax,4), %ecx\n\t"
      "testb $" CH_LITERAL_OR_SPECIAL ", %ch\n\t"
      "jnz .Lb_invalid\n\t" B_REFILL("%eax")
      "jmp .Lb_distance\n"

      ".Lb_general_match:\n\t"
      "mov " F_RECORD "(%esp), %ecx\n\t"
      "mov %ebp, " R_LENGTH "(%ecx)\n\t"
      "mov " F_SCRATCH "(%esp), %eax\n\t"
      "mov %eax, " R_DISTANCE "(%ecx)\n\t"
      "mov $" RESULT_GENERAL_MATCH ", %eax\n\t"
      "jmp .Lb_exit\n"

      ".Lb_limit:\n\t"
      "mov $" RESULT_LIMIT ", %eax\n"
      ".Lb_exit:\n\t"
      EPILOGUE);
}

#endif
