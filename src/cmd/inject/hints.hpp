// Ready-to-copy usage hints for the kind of project in the working
// directory (Terraform, Python, Node.js, TypeScript, Go, Docker, Makefile),
// printed on standard error after an import and by `info`.
#pragma once

#include <string>
#include <vector>

namespace sv::cmd {

enum class ProjectKind { Unknown, Terraform, Python, NodeJS, TypeScript, Go, Docker, Makefile };

// The imported file's name decides first, then marker files in the
// working directory.
ProjectKind detectProjectKind(const std::string& file_name);
bool hasSuffix(const std::string& file_name, const std::vector<std::string>& suffixes);
// Up to limit target names, phony ones first; empty when unreadable.
std::vector<std::string> parseMakefileTargets(const std::string& path, size_t limit);
void printProjectHint(const std::string& project, const std::string& file_name);
void printMakefileHint(const std::string& project);

}  // namespace sv::cmd
