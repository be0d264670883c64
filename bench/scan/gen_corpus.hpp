// Writes a deterministic corpus of source-like text (Python, JavaScript,
// Go, YAML, JSON, shell, Markdown, .env) with credentials sprinkled
// through it: about one secret per 16 KB, plus the words that make the
// rules' literals common (api, key, token, auth, client, server, http://).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace sv::bench {

class CorpusWriter {
 public:
  explicit CorpusWriter(uint32_t seed) : rng_(seed) {}

  // Writes files under dir until total_bytes are written; the largest file
  // is exactly largest_bytes. Returns the number of files.
  int Write(const std::filesystem::path& dir, size_t total_bytes, size_t largest_bytes) {
    std::filesystem::create_directories(dir);
    size_t written = 0;
    int files = 0;
    auto emit = [&](const std::filesystem::path& p, size_t size, int kind) {
      std::filesystem::create_directories(p.parent_path());
      std::string text = file(size, kind);
      std::ofstream(p, std::ios::binary) << text;
      written += text.size();
      ++files;
    };
    emit(dir / "vendor" / "bundle.js", largest_bytes, 1);
    emit(dir / "data" / "fixtures.json", largest_bytes * 3 / 4, 3);
    static const char* exts[] = {".py", ".js", ".go", ".yaml", ".json", ".sh", ".md", ".env"};
    while (written < total_bytes) {
      int kind = static_cast<int>(rng_() % 8);
      size_t size = 1024 + (rng_() % 4 == 0 ? rng_() % 400000 : rng_() % 40000);
      std::string name = "pkg" + std::to_string(files % 37) + "/mod" + std::to_string(files / 37 % 11) +
                         "/file" + std::to_string(files) + exts[kind];
      emit(dir / name, size, kind);
    }
    return files;
  }

 private:
  std::string pick(const std::vector<std::string>& v) { return v[rng_() % v.size()]; }
  std::string run(size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng_() % alphabet.size()];
    return s;
  }
  std::string ident() {
    static const std::vector<std::string> words = {
        "user", "client", "server", "request", "response", "api", "key", "token", "auth", "access",
        "config", "handler", "cache", "db", "session", "search", "flow", "app", "data", "task",
        "item", "list", "value", "result", "error", "path", "url", "host", "port", "name", "id",
        "timeout", "retry", "buffer", "stream", "event", "queue", "worker", "count", "index", "node",
        "tree", "parent", "child", "offset", "limit", "page", "size", "width", "height", "color",
        "style", "theme", "layout", "render", "view", "model", "store", "state", "action", "reducer",
        "props", "context", "route", "router", "query", "params", "body", "header", "status", "code",
        "message", "log", "logger", "level", "debug", "info", "warn", "format", "parse", "encode",
        "decode", "read", "write", "open", "close", "file", "dir", "line", "text", "input", "output",
        "field", "record", "row", "column", "table", "schema", "migration", "version", "build",
        "test", "mock", "fixture", "suite", "assert", "expect", "start", "stop", "run", "job",
        "schedule", "timer", "clock", "date", "time", "delta", "total", "sum", "avg", "max", "min"};    std::string s = pick(words);
    for (int i = static_cast<int>(rng_() % 3); i > 0; --i) s += (rng_() % 2 ? "_" : "") + pick(words);
    return s;
  }
  std::string words(int n) {
    static const std::vector<std::string> w = {
        "the", "a", "an", "returns", "value", "when", "if", "this", "is", "called", "with", "and",
        "or", "not", "to", "of", "in", "on", "for", "from", "by", "each", "every", "all", "none",
        "list", "item", "items", "new", "old", "first", "last", "next", "previous", "before",
        "after", "because", "so", "that", "we", "can", "should", "must", "may", "never", "always",
        "only", "also", "still", "yet", "keep", "make", "take", "give", "use", "uses", "used",
        "request", "response", "server", "client", "user", "users", "file", "files", "path", "cache",
        "update", "updates", "delete", "create", "read", "write", "parse", "check", "checks", "handle",
        "error", "errors", "retry", "timeout", "seconds", "bytes", "lines", "rows", "page", "pages",
        "see", "note:", "TODO:", "FIXME:", "https://docs.example.com/guide", "key", "token", "auth",
        "API", "password", "secret", "database", "connection", "at", "12:30", "v1.2:", "e.g.", "i.e."};    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + pick(w);
    return s;
  }
  std::string secret() {
    const std::string an = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string hex = "0123456789abcdef";
    switch (rng_() % 12) {
      case 0: return "AWS_ACCESS_KEY_ID=AKIA" + run(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
      case 1: return "token = \"ghp_" + run(36, an) + "\"";
      case 2: return "STRIPE_KEY=sk_live_" + run(28, an);
      case 3: return "DATABASE_URL=postgres://app:" + run(14, an) + "@db.internal:5432/app";
      case 4: return "OPENAI_API_KEY=sk-proj-" + run(60, an);
      case 5: return "slack: https://hooks.slack.com/services/T" + run(8, "ABCDEFGHIJ0123") + "/B" +
                     run(8, "ABCDEFGHIJ0123") + "/" + run(24, an);
      case 6: return "password: \"" + run(20, an) + "!\"";
      case 7: return "-----BEGIN RSA PRIVATE KEY-----";
      case 8: return "DD_API_KEY=" + run(32, hex);
      case 9: return "Authorization: Bearer " + run(40, an);
      case 10: return "jwt = \"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0." + run(43, an) + "\"";
      default: return "AccountKey=" + run(86, an) + "==";
    }
  }
  std::string line(int kind) {
    const std::string an = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    switch (kind) {
      case 0:  // Python
        switch (rng_() % 6) {
          case 0: return "def " + ident() + "(self, " + ident() + ", " + ident() + "=None):";
          case 1: return "    " + ident() + " = self." + ident() + ".get(\"" + ident() + "\", " + std::to_string(rng_() % 1000) + ")";
          case 2: return "    # " + words(8 + static_cast<int>(rng_() % 8));
          case 3: return "    if not " + ident() + ":\n        raise ValueError(\"" + words(5) + "\")";
          case 4: return "    return {\"" + ident() + "\": " + ident() + ", \"" + ident() + "\": " + ident() + "}";
          default: return "import " + ident() + "\nfrom " + ident() + " import " + ident();
        }
      case 1:  // JavaScript
        switch (rng_() % 6) {
          case 0: return "export async function " + ident() + "(" + ident() + ") {";
          case 1: return "  const " + ident() + " = await fetch(`https://api.example.com/v2/" + ident() + "`, { headers });";
          case 2: return "  // " + words(10);
          case 3: return "  if (" + ident() + " === undefined) { return null; } else { " + ident() + "=" + ident() + "; }";
          case 4: return "  " + ident() + ".addEventListener('click', () => " + ident() + "(task-" + std::to_string(rng_() % 99) + "));";
          default: return "}";
        }
      case 2:  // Go
        switch (rng_() % 5) {
          case 0: return "func (s *Server) " + ident() + "(ctx context.Context, req *" + ident() + ") error {";
          case 1: return "\tif err != nil {\n\t\treturn fmt.Errorf(\"" + words(4) + ": %w\", err)\n\t}";
          case 2: return "\t// " + words(9);
          case 3: return "\t" + ident() + " := s." + ident() + "[" + ident() + "]";
          default: return "}";
        }
      case 3:  // YAML / JSON-ish
        switch (rng_() % 5) {
          case 0: return "  " + ident() + ": " + ident();
          case 1: return "  \"" + ident() + "\": \"" + run(12 + rng_() % 30, an) + "\",";
          case 2: return "    url: https://" + ident() + ".example.com:" + std::to_string(8000 + rng_() % 1000) + "/" + ident();
          case 3: return "  \"" + ident() + "\": " + std::to_string(rng_() % 100000) + ",";
          default: return "  # " + words(6);
        }
      case 5:  // shell
        switch (rng_() % 4) {
          case 0: return "curl -s -X POST https://api.example.com/" + ident() + " -d '{\"" + ident() + "\": 1}'";
          case 1: return "export " + ident() + "=\"$" + ident() + "\"";
          case 2: return "# " + words(7);
          default: return "if [ -z \"$" + ident() + "\" ]; then echo \"" + words(4) + "\"; fi";
        }
      case 6:  // Markdown
        return rng_() % 3 ? words(12 + static_cast<int>(rng_() % 10)) : "## " + words(3);
      case 7:  // .env
        return ident() + "=" + (rng_() % 2 ? run(8 + rng_() % 20, an) : "https://" + ident() + ".internal");
      default:  // JSON
        return "  {\"id\": " + std::to_string(rng_() % 99999) + ", \"" + ident() + "\": \"" + words(4) + "\"},";
    }
  }
  std::string file(size_t size, int kind) {
    std::string out;
    out.reserve(size + 256);
    size_t next_secret = 4000 + rng_() % 24000;
    while (out.size() < size) {
      if (out.size() >= next_secret) {
        out += secret() + "\n";
        next_secret = out.size() + 4000 + rng_() % 24000;
        continue;
      }
      out += line(kind) + "\n";
    }
    out.resize(size);
    return out;
  }

  std::mt19937 rng_;
};

}  // namespace sv::bench
