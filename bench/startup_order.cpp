// Writes the linker script that lays out, ahead of all other code, the
// functions the everyday commands run. The kernel maps a program's code
// 64 KiB around each page first touched, so start-up code spread across
// 7 MiB of text costs a page fault for every window it touches; gathered
// together it costs a few.
//
//   sv_startup_order MAP SYMBOLS PROFILE...
//
// MAP is the link map of sv (-Wl,-Map), SYMBOLS what `nm --defined-only`
// prints for it, each PROFILE the callgrind output of one command, the
// most common first. Code is grouped by the first command that runs it,
// in the link's own order within each group, so that what `--version`
// runs lies first and what each later command adds lies after it.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct InputSection {
  unsigned long start = 0, size = 0;
  std::string name, object;
};

// The input sections of every output section whose name starts .text.
std::vector<InputSection> readMap(const std::string& path) {
  std::ifstream in(path);
  std::vector<InputSection> sections;
  static const std::regex oneLine(R"(^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$)");
  static const std::regex nameOnly(R"(^ (\.text\S*)\s*$)");
  static const std::regex placed(R"(^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$)");
  bool inText = false;
  std::string line, pending;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '.') inText = line.starts_with(".text");
    if (!inText) continue;
    if (!pending.empty()) {
      if (std::regex_match(line, m, placed)) {
        sections.push_back({std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16), pending, m[3]});
      }
      pending.clear();
      continue;
    }
    if (std::regex_match(line, m, oneLine)) {
      sections.push_back({std::stoul(m[2], nullptr, 16), std::stoul(m[3], nullptr, 16), m[1], m[4]});
    } else if (std::regex_match(line, m, nameOnly)) {
      pending = m[1];
    }
  }
  std::sort(sections.begin(), sections.end(), [](auto& a, auto& b) { return a.start < b.start; });
  return sections;
}

// Function name to address, for code and the resolvers of indirect
// functions (which callgrind names after the function they resolve).
std::map<std::string, unsigned long> readSymbols(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, unsigned long> symbols;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (type.size() == 1 && std::string("tTwWi").find(type[0]) != std::string::npos) {
      symbols.emplace(name, std::stoul(address, nullptr, 16));
    }
  }
  return symbols;
}

// Every function a callgrind profile saw run (fn=) or called (cfn=).
std::set<std::string> readProfile(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> names;
  static const std::regex named(R"(^c?fn=\(\d+\) (.+)$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, named)) names.insert(m[1]);
  }
  return names;
}

// The pattern that names the object a section came from: archive:member
// or the file's own name.
std::string objectPattern(const InputSection& s) {
  static const std::regex member(R"(^(?:.*/)?([^/(]+)\(([^)]+)\)$)");
  std::smatch m;
  if (std::regex_match(s.object, m, member)) return "*" + std::string(m[1]) + ":" + std::string(m[2]);
  return "*" + s.object.substr(s.object.rfind('/') + 1);
}

// The pattern that picks this one input section out of the link: its own
// name where -ffunction-sections made it unique, else its object.
std::string pattern(const InputSection& s) {
  static const std::set<std::string> shared = {".text", ".text.startup", ".text.unlikely", ".text.hot",
                                               ".text.exit"};
  if (!shared.contains(s.name)) return "*(" + s.name + ")";
  return objectPattern(s) + "(" + s.name + ")";
}

// Nettle picks each routine's variant for the processor it runs on, and
// callgrind's virtual processor lacks some instructions (SHA-NI): where one
// variant ran, the other the link holds is laid out beside it.
std::vector<std::string> siblings(const std::string& p, const std::set<std::string>& linked) {
  static const std::regex nettle(R"(^\*libnettle\.a:(.+?)(-2)?\.o\((.+)\)$)");
  std::smatch m;
  if (!std::regex_match(p, m, nettle)) return {p};
  std::vector<std::string> both;
  for (const char* variant : {"", "-2"}) {
    std::string q = "*libnettle.a:" + std::string(m[1]) + variant + ".o(" + std::string(m[3]) + ")";
    if (linked.contains(q)) both.push_back(q);
  }
  return both;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: sv_startup_order MAP SYMBOLS PROFILE...\n";
    return 2;
  }
  auto sections = readMap(argv[1]);
  auto symbols = readSymbols(argv[2]);
  if (sections.empty() || symbols.empty()) {
    std::cerr << "sv_startup_order: no code sections in " << argv[1] << " or no symbols in " << argv[2]
              << "\n";
    return 1;
  }
  // Each section in the group of the first profile that ran it.
  std::map<size_t, size_t> group;
  for (int p = 3; p < argc; ++p) {
    for (const auto& name : readProfile(argv[p])) {
      auto symbol = symbols.find(name);
      if (symbol == symbols.end()) continue;
      auto after = std::upper_bound(sections.begin(), sections.end(), symbol->second,
                                    [](unsigned long a, const InputSection& s) { return a < s.start; });
      if (after == sections.begin()) continue;
      auto& s = *std::prev(after);
      if (symbol->second >= s.start + s.size) continue;
      group.emplace(static_cast<size_t>(&s - sections.data()), static_cast<size_t>(p));
    }
  }
  std::vector<std::pair<size_t, size_t>> order;  // (group, index in the link)
  for (auto [index, g] : group) order.emplace_back(g, index);
  std::sort(order.begin(), order.end());

  std::cout << "/* Made by bench/startup-order: the code the everyday commands run, laid\n"
               "   out ahead of the rest so that starting touches few pages. A function\n"
               "   renamed since is only left in its usual place. */\n"
               "SECTIONS\n{\n  .text.everyday : ALIGN(4096)\n  {\n"
               "    *Scrt1.o(.text)\n    *crtbeginS.o(.text)\n";
  // What the loader calls at exit, which else sits alone past the end of
  // the text and costs every command one more page.
  std::cout << "    KEEP (*(SORT_NONE(.fini)))\n";
  std::set<std::string> linked, written;
  for (const auto& s : sections) linked.insert(pattern(s));
  for (auto [g, index] : order) {
    for (const auto& p : siblings(pattern(sections[index]), linked)) {
      if (written.insert(p).second) std::cout << "    " << p << "\n";
    }
  }
  std::cout << "  }\n}\nINSERT BEFORE .text;\n";
  // A static constructor writes its object's variables before main. Laid
  // out first after the initialised data, they share its page, which the
  // loader has written already, instead of faulting in pages of their own.
  std::cout << "SECTIONS\n{\n  .bss.everyday (NOLOAD) :\n  {\n";
  std::set<std::string> objects;
  for (auto [g, index] : order) {
    const auto& s = sections[index];
    if (s.name.starts_with(".text.startup") && objects.insert(objectPattern(s)).second) {
      std::cout << "    " << objectPattern(s) << "(.bss .bss.*)\n";
    }
  }
  std::cout << "  }\n}\nINSERT BEFORE .bss;\n";
  // The constants and strings of the objects that code came from, in the
  // same order, together after the rest of the read-only data (before it
  // they would land in the executable segment).
  std::cout << "SECTIONS\n{\n  .rodata.everyday :\n  {\n";
  std::set<std::string> readOnly;
  for (auto [g, index] : order) {
    auto object = objectPattern(sections[index]);
    if (readOnly.insert(object).second) std::cout << "    " << object << "(.rodata .rodata.*)\n";
  }
  std::cout << "  }\n}\nINSERT AFTER .rodata;\n";
  return 0;
}
