// Images with a COFF symbol table, as MinGW's linker leaves one behind the
// last section: a small well-formed one for the golden reports, and its
// damaged twins for the corpus and the fuzz seeds.
#pragma once

#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

// The sample (i386, PE32; or x86_64, PE32+) with 13 symbol records and a
// string table behind the last section:
//   0  .file (FILE, DEBUG section) + 1 aux: "crt1.c"
//   2  .file + 2 aux: a name of 24 bytes, across both records
//   5  .text (STATIC, section 1) + 1 aux section definition: Length 0x200,
//      3 relocations, CheckSum 0x1234, Selection 2 (ANY)
//   7  main (EXTERNAL, function, section 1, Value 0x10) + 1 aux (raw)
//   9  a 41-byte name from the string table (EXTERNAL, int, section 2)
//  10  __abs, an absolute symbol (ABSOLUTE, Value 0x10000000)
//  11  _puts, an undefined external function (UNDEFINED)
//  12  _weak, a weak external (WEAK_EXTERNAL) of NumberOfAuxSymbols 0
Bytes SymbolTableImage(ImageLayout layout = ImageLayout::Pe32);
constexpr uint32_t kSampleSymbolRecords = 13;
// Where SymbolTableImage's table and its string table start.
size_t SymbolTableOffset(const Bytes& image);
size_t SymbolStringTableOffset(const Bytes& image);

// The hostile shapes, named for a corpus folder; each loads.
std::vector<CorpusFile> SymbolTableCases();

}  // namespace tabrix::testing
