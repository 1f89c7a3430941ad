#pragma once
// The crash report's JSON, emitted piece by piece into any sink with put(string_view).
// Nothing here allocates, so the fatal-signal handler uses it straight into a file.

#include <cstdint>
#include <string_view>

#include "quarn/log/log.hpp"
#include "text.hpp"

namespace quarn::log::detail {

// Decimal digits into `out` (at least 21 bytes); returns the length.
std::size_t format_u64(std::uint64_t value, char* out) noexcept;

struct ReportFields {
  std::string_view id, app_version, profile, os, arch, occurred_at, thread, message;
  std::string_view file;
  std::uint32_t line = 0, column = 0;
  std::string_view backtrace, fingerprint, run_log;
  // When not empty, replaced by "~" in the message, the stack, breadcrumb messages and
  // fact values while they are written.
  std::string_view home;
};

template <typename Out>
void put_json_string(Out& out, std::string_view text, std::string_view home = {}) {
  out.put("\"");
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!home.empty() && text.compare(pos, home.size(), home) == 0) {
      out.put("~");
      pos += home.size();
      continue;
    }
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      out.put("\\\"");
    } else if (c == '\\') {
      out.put("\\\\");
    } else if (c == '\n') {
      out.put("\\n");
    } else if (c == '\r') {
      out.put("\\r");
    } else if (c == '\t') {
      out.put("\\t");
    } else if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.put(std::string_view(esc, 6));
    } else if (c < 0x80) {
      out.put(text.substr(pos, 1));
    } else {
      const std::size_t n = utf8_length_at(text, pos);
      if (n == 0) {
        out.put("\\ufffd");  // keeps the file readable when a text is not UTF-8
        ++pos;
        continue;
      }
      out.put(text.substr(pos, n));
      pos += n;
      continue;
    }
    ++pos;
  }
  out.put("\"");
}

template <typename Out>
void put_u64(Out& out, std::uint64_t value) {
  char buf[24];
  out.put(std::string_view(buf, format_u64(value, buf)));
}

template <typename Out>
void put_member(Out& out, std::string_view indent, std::string_view key, std::string_view value,
                std::string_view home = {}) {
  out.put(indent);
  put_json_string(out, key);
  out.put(": ");
  put_json_string(out, value, home);
  out.put(",\n");
}

// for_each_crumb(emit) calls emit(at_ms, level, target, message) oldest first;
// for_each_fact(emit) calls emit(key, value) in key order.
template <typename Out, typename Crumbs, typename Facts>
void emit_report(Out& out, const ReportFields& f, Crumbs&& for_each_crumb, Facts&& for_each_fact) {
  out.put("{\n  \"schema_version\": 1,\n");
  put_member(out, "  ", "id", f.id);
  put_member(out, "  ", "kind", "panic");
  put_member(out, "  ", "app_version", f.app_version);
  put_member(out, "  ", "profile", f.profile);
  put_member(out, "  ", "os", f.os);
  put_member(out, "  ", "arch", f.arch);
  put_member(out, "  ", "occurred_at", f.occurred_at);
  put_member(out, "  ", "thread", f.thread);
  put_member(out, "  ", "message", f.message, f.home);
  out.put("  \"location\": {\n    \"file\": ");
  put_json_string(out, f.file);
  out.put(",\n    \"line\": ");
  put_u64(out, f.line);
  out.put(",\n    \"column\": ");
  put_u64(out, f.column);
  out.put("\n  },\n");
  put_member(out, "  ", "backtrace", f.backtrace, f.home);
  put_member(out, "  ", "fingerprint", f.fingerprint);
  put_member(out, "  ", "run_log", f.run_log);
  out.put("  \"breadcrumbs\": [");
  bool first = true;
  for_each_crumb([&](std::uint64_t at_ms, Level level, std::string_view target, std::string_view message) {
    out.put(first ? "\n    {\n      \"at_ms\": " : ",\n    {\n      \"at_ms\": ");
    first = false;
    put_u64(out, at_ms);
    out.put(",\n      \"level\": ");
    put_json_string(out, level_name(level));
    out.put(",\n      \"target\": ");
    put_json_string(out, target);
    out.put(",\n      \"message\": ");
    put_json_string(out, message, f.home);
    out.put("\n    }");
  });
  out.put(first ? "],\n" : "\n  ],\n");
  out.put("  \"facts\": {");
  first = true;
  for_each_fact([&](std::string_view key, std::string_view value) {
    out.put(first ? "\n    " : ",\n    ");
    first = false;
    put_json_string(out, key);
    out.put(": ");
    put_json_string(out, value, f.home);
  });
  out.put(first ? "}\n}" : "\n  }\n}");
}

// Creates the folder and its missing ancestors (mkdir only; async-signal-safe).
bool make_directories(const char* path) noexcept;

// Opens "{folder}/{id}.json" exclusively, else "{id}-1.json", "{id}-2.json", ...;
// writes the chosen path into `path_out` (NUL-terminated). -1 on failure.
int create_report_file(const char* folder, std::string_view id, char* path_out, std::size_t path_size) noexcept;

// Deletes the reports ("*.json", UTF-8 names) whose names sort first until `keep`
// remain, never the one just written (`spare`, a file name), whatever the clock said
// when the others were named. Reads the folder with getdents64: async-signal-safe.
void prune_reports(const char* folder, std::size_t keep, std::string_view spare) noexcept;

// FNV-1a 64 over the bytes as 16 hex digits into `out` (17 bytes, NUL added).
void fnv1a_hex(std::string_view bytes, char* out) noexcept;
// "{YYYYMMDD}-{HHMMSS}-{first 8 of fingerprint}" into `out` (32 bytes); returns the length.
std::size_t format_report_id(std::uint64_t at_ms, std::string_view fingerprint, char* out) noexcept;

}  // namespace quarn::log::detail
