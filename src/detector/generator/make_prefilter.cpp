// Build-time generator: compiles the rule table's prefilter database for a
// generic x86-64 CPU (no AVX2 or AVX-512 assumed), serializes it and writes
// it, with each rule's reach, as a C++ source for the detector.
// Usage: make_prefilter OUTPUT.cpp
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "detector/prefilter_database.hpp"
#include "detector/rules.hpp"
#include "util/encoding.hpp"

namespace {

// Prints the reason after the program's name on standard error and returns exit status 1, which
// main hands straight back.
int fail(const std::string& text) {
  std::fprintf(stderr, "make_prefilter: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sv::detector;
  if (argc != 2) return fail("usage: make_prefilter OUTPUT.cpp");
  const auto& table = RuleTable();
  // Zeroed platform info with generic tuning and no feature bits, so the serialized database needs
  // nothing beyond a baseline x86-64 CPU.
  hs_platform_info_t generic{};
  generic.tune = HS_TUNE_FAMILY_GENERIC;
  generic.cpu_features = 0;
  // The generator links Vectorscan's compiler itself.
  const sv::platform::VectorscanCompiler hs{&hs_compile_multi, &hs_free_compile_error, &hs_expression_info,
                                            &hs_valid_platform};
  // Reach is computed once and used both to compile the database and for the arrays written below,
  // so the two agree rule by rule.
  std::vector<RuleReach> reach = ReachOf(hs, table);
  auto db = CompilePrefilter(hs, table, reach, &generic);
  if (!db) return fail("compiling the rule database: " + db.error().Text());
  char* bytes = nullptr;
  size_t size = 0;
  // On success, bytes holds size bytes of the serialized database; they are released below once
  // copied into the source text.
  if (hs_serialize_database(db->get(), &bytes, &size) != HS_SUCCESS) {
    return fail("serializing the rule database failed");
  }

  std::ostringstream out;
  // Each array that follows has one element per entry of reach, in the same order. Each element
  // ends with a comma, which C++ array initializers allow.
  out << "// Generated at build time by make_prefilter from the rule table.\n"
      << "#include \"detector/prefilter_embedded.hpp\"\n\n"
      << "namespace sv::detector::embedded {\n\n"
      << "const size_t kDatabaseSize = " << size << ";\n"
      << "const uint64_t kTableDigest = " << TableDigest(table) << "ull;\n"
      << "const size_t kRuleCount = " << table.size() << ";\n"
      << "const uint32_t kMaxBytes[] = {";
  for (const RuleReach& r : reach) out << r.max_bytes << "u,";
  out << "};\nconst bool kCrossesLines[] = {";
  for (const RuleReach& r : reach) out << (r.crosses_lines ? "true," : "false,");
  out << "};\nconst uint32_t kHeadMin[] = {";
  for (const RuleReach& r : reach) out << r.head_min << "u,";
  out << "};\nconst uint32_t kHeadMax[] = {";
  for (const RuleReach& r : reach) out << r.head_max << "u,";
  out << "};\nconst bool kHeadAfterBlanks[] = {";
  for (const RuleReach& r : reach) out << (r.head_after_blanks ? "true," : "false,");
  out << "};\nconst bool kMarksLines[] = {";
  for (const RuleReach& r : reach) out << (r.marks_lines ? "true," : "false,");
  out << "};\nconst char kFirstBytes[] =";
  for (const RuleDef& def : table) {
    ByteSet first = FirstBytes(def.pattern);
    out << "\n    \"";
    // Each rule's first-byte set of 256 flags is packed into 32 bytes written as hex escapes. Bit
    // b of byte k stands for byte value k*8+b; for example, 'A' (65) is bit 1 of byte 8.
    for (size_t k = 0; k < 32; ++k) {
      unsigned bits = 0;
      for (size_t b = 0; b < 8; ++b) bits |= (first[k * 8 + b] ? 1u : 0u) << b;
      out << "\\x" << sv::kHexDigits[bits >> 4] << sv::kHexDigits[bits & 15];
    }
    out << '"';
  }
  // A string literal, which compilers read far faster than a list of numbers.
  out << ";\n\nalignas(16) const char kDatabase[] =";
  // Adjacent string literals join into one array. Each line holds 64 escaped bytes and is closed
  // after its 64th byte or after the last byte; a size of 130 gives lines of 64, 64 and 2 bytes.
  for (size_t i = 0; i < size; ++i) {
    if (i % 64 == 0) out << "\n    \"";
    auto b = static_cast<unsigned char>(bytes[i]);
    out << "\\x" << sv::kHexDigits[b >> 4] << sv::kHexDigits[b & 15];
    if (i % 64 == 63 || i + 1 == size) out << '"';
  }
  out << ";\n\n}  // namespace sv::detector::embedded\n";
  std::free(bytes);

  // Writing to a .tmp file and then renaming it means a failed write never leaves a partial file
  // under the output name.
  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << out.str();
    // A failed open or write shows in the stream's state, so it is checked before the file is
    // closed and renamed.
    if (!file) return fail("writing " + tmp);
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) return fail(std::string("renaming to ") + argv[1]);
  return 0;
}
