// Finding the workbook inside the package, as OPC readers do: the package relationships name
// the main part, the main part's relationships name the sheets, shared strings and styles.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/app_error.hpp"
#include "base/ascii.hpp"
#include "base/text_hash.hpp"
#include "base/unicode.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo::xlsx {

namespace {

// Content types as stored: lower case (they compare case-insensitively).
constexpr std::string_view kWorkbookTypes[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
    "application/vnd.ms-excel.sheet.macroenabled.main+xml",
    "application/vnd.ms-excel.template.macroenabled.main+xml",
    "application/vnd.ms-excel.addin.macroenabled.main+xml",
};
constexpr std::string_view kBinaryWorkbookType =
    "application/vnd.ms-excel.sheet.binary.macroenabled.main";
constexpr std::string_view kChartsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
constexpr std::string_view kDialogsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml";
constexpr std::string_view kMacrosheetType = "application/vnd.ms-excel.macrosheet+xml";
constexpr std::string_view kIntlMacrosheetType = "application/vnd.ms-excel.intlmacrosheet+xml";

[[noreturn]] void zip_error(std::string detail) {
  throw AppError(AppError::Kind::ExcelProcessing, "Zip error: " + detail);
}

// Relationship types are URIs whose last segment names the kind, the same in transitional
// and Strict documents.
bool type_is(std::string_view type, std::string_view kind) {
  return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A relationship target resolved against the folder of its source part: relative or
// absolute, '\' or '/', with "." and ".." segments.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string t(target);
  for (char& c : t)
    if (c == '\\') c = '/';
  if (size_t hash = t.find('#'); hash != std::string::npos) t.resize(hash);
  std::string joined;
  if (!t.empty() && t[0] == '/') {
    joined = t;
  } else {
    std::string src(source_part);
    for (char& c : src)
      if (c == '\\') c = '/';
    size_t slash = src.rfind('/');
    joined = (slash == std::string::npos ? std::string() : src.substr(0, slash + 1)) + t;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(joined);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Above the package's root: no part of the package, whatever follows.
      if (segments.empty()) return {};
      segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (auto seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

std::string rels_part_of(std::string_view part) {
  std::string p(part);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "_rels/" + p + ".rels";
  return p.substr(0, slash + 1) + "_rels/" + p.substr(slash + 1) + ".rels";
}

int64_t find_part(const PartIndex& parts, const std::string& name) {
  int64_t i = parts.find(name);
  if (i < 0 && name.find('%') != std::string::npos) i = parts.find(percent_decode(name));
  return i;
}

struct ContentTypes {
  std::unordered_map<std::string, std::string, TextHash> defaults;   // extension, lower case
  std::unordered_map<std::string, std::string, TextHash> overrides;  // normalised part name
  std::vector<std::string> override_order;  // normalised part names, first as in the document
  std::string of(const std::string& part) const {
    if (auto it = overrides.find(PartIndex::normalize(part)); it != overrides.end())
      return it->second;
    size_t dot = part.rfind('.');
    if (dot != std::string::npos && part.find('/', dot) == std::string::npos) {
      if (auto it = defaults.find(ascii_lower(part.substr(dot + 1))); it != defaults.end())
        return it->second;
    }
    return {};
  }
};

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

// Runs `parse` over a part, turning its XML faults into the load's "Xml error: ...".
template <typename Fn>
void scan_part(Archive& archive, int64_t part, const Limits& limits, LoadControl& budget,
               Fn&& parse) {
  PartReader reader(archive, static_cast<uint64_t>(part), limits, budget);
  xml::Scanner scanner(reader, archive.parts().name(static_cast<uint64_t>(part)));
  try {
    parse(scanner);
  } catch (const xml::XmlError& e) {
    throw AppError(AppError::Kind::ExcelProcessing, std::string("Xml error: ") + e.what());
  }
}

ContentTypes read_content_types(Archive& archive, const Limits& limits, LoadControl& budget) {
  ContentTypes ct;
  int64_t part = archive.parts().find("[Content_Types].xml");
  if (part < 0) return ct;
  scan_part(archive, part, limits, budget, [&](xml::Scanner& s) {
    for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
      if (e != xml::Event::Start || s.depth() != 2) continue;
      std::string type(s.attr("ContentType"));
      if (s.local_name() == "Default") {
        ct.defaults[ascii_lower(s.attr("Extension"))] = ascii_lower(type);
      } else if (s.local_name() == "Override") {
        std::string name = PartIndex::normalize(s.attr("PartName"));
        auto [it, added] = ct.overrides.insert_or_assign(name, ascii_lower(type));
        if (added) ct.override_order.push_back(it->first);
      }
    }
  });
  return ct;
}

// Relationships in document order, so that every choice among them is the same on every load;
// the first of an id wins.
struct Relationships {
  std::vector<Relationship> in_order;
  std::unordered_map<std::string, size_t, TextHash> by_id;
  const Relationship* find(const std::string& id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &in_order[it->second];
  }
};

// The relationships of `source_part`, targets resolved; none when the part is absent.
Relationships read_relationships(Archive& archive, std::string_view source_part,
                                 const Limits& limits, LoadControl& budget) {
  Relationships rels;
  int64_t part = find_part(archive.parts(), source_part.empty() ? std::string("_rels/.rels")
                                                                : rels_part_of(source_part));
  if (part < 0) return rels;
  scan_part(archive, part, limits, budget, [&](xml::Scanner& s) {
    for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
      if (e != xml::Event::Start || s.depth() != 2 || s.local_name() != "Relationship") continue;
      if (s.attr("TargetMode") == "External") continue;
      if (!rels.by_id.emplace(std::string(s.attr("Id")), rels.in_order.size()).second) continue;
      rels.in_order.push_back(
          Relationship{std::string(s.attr("Type")), resolve_target(source_part, s.attr("Target"))});
    }
  });
  return rels;
}

bool is_workbook_type(std::string_view type) {
  for (auto t : kWorkbookTypes)
    if (type == t) return true;
  return false;
}

}  // namespace

Layout read_layout(Archive& archive, const Limits& limits, LoadControl& budget) {
  const PartIndex& parts = archive.parts();
  ContentTypes ct = read_content_types(archive, limits, budget);

  // The main part: the package's officeDocument relationship, else what the content types
  // call a workbook, else the usual name.
  std::string workbook;
  const Relationships root = read_relationships(archive, "", limits, budget);
  for (const auto& r : root.in_order) {
    if (type_is(r.type, "officeDocument") && find_part(parts, r.target) >= 0) {
      workbook = r.target;
      break;
    }
  }
  if (workbook.empty()) {
    for (const auto& name : ct.override_order) {
      if (is_workbook_type(ct.overrides.at(name)) && parts.find(name) >= 0) {
        workbook = name;
        break;
      }
    }
  }
  if (workbook.empty() && parts.find("xl/workbook.xml") >= 0) workbook = "xl/workbook.xml";
  if (workbook.empty())
    zip_error("no workbook part in the package (not an Office Open XML spreadsheet)");

  const int64_t workbook_index = find_part(parts, workbook);
  workbook = parts.name(static_cast<uint64_t>(workbook_index));
  const std::string type = ct.of(workbook);
  if (type == kBinaryWorkbookType)
    zip_error(
        fmt::format("'{}' is a binary workbook (.xlsb), not an Office Open XML one", workbook));
  if (!type.empty() && !is_workbook_type(type) && type != "application/xml" && type != "text/xml") {
    zip_error(
        fmt::format("no workbook part in the package: its main part '{}' is {}", workbook, type));
  }

  Layout layout;
  layout.workbook_part = workbook;
  struct Listed {
    std::string name;
    std::string rel;
  };
  std::vector<Listed> listed;
  bool is_workbook = false;
  scan_part(archive, workbook_index, limits, budget, [&](xml::Scanner& s) {
    bool in_sheets = false;
    for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
      if (e == xml::Event::End) {
        if (s.depth() == 2) in_sheets = false;
        continue;
      }
      if (e != xml::Event::Start) continue;
      if (s.depth() == 1) {
        is_workbook = s.local_name() == "workbook";
        if (!is_workbook) return;
      } else if (s.depth() == 2) {
        in_sheets = s.local_name() == "sheets";
      } else if (in_sheets && s.depth() == 3 && s.local_name() == "sheet") {
        if (listed.size() >= limits.max_sheets)
          throw AppError(
              AppError::Kind::ExcelProcessing,
              fmt::format("Xml error: {}: more than {} sheets", workbook, limits.max_sheets));
        Listed l;
        l.name = s.attr("name");
        size_t id = s.find_attr("id", true);
        if (id != xml::Scanner::npos) l.rel = s.attr_value(id);
        listed.push_back(std::move(l));
      }
    }
  });
  if (!is_workbook)
    zip_error(fmt::format("no workbook part in the package: '{}' is not a workbook", workbook));

  // Sheets are found by name, so two of one name would leave the second out of reach. Names
  // are compared as the program will hold them, invalid bytes replaced.
  std::unordered_set<std::string, TextHash> names;
  for (auto& l : listed) {
    l.name = text::make_valid_utf8(l.name);
    if (!names.insert(l.name).second)
      throw AppError(AppError::Kind::ExcelProcessing,
                     fmt::format("Xml error: {}: two sheets are named '{}'", workbook,
                                 std::string_view(l.name).substr(0, 64)));
  }

  const Relationships rels = read_relationships(archive, workbook, limits, budget);
  for (auto& l : listed) {
    SheetEntry entry;
    entry.name = std::move(l.name);
    if (const Relationship* found = rels.find(l.rel)) {
      const Relationship& r = *found;
      int64_t part = find_part(parts, r.target);
      std::string part_type = ct.of(r.target);
      // Only a worksheet's cells are read: a chart, dialog or macro sheet (xlMacrosheet,
      // xlIntlMacrosheet) has none, whether or not its part is there.
      if (!type_is(r.type, "worksheet") || part_type == kChartsheetType ||
          part_type == kDialogsheetType || part_type == kMacrosheetType ||
          part_type == kIntlMacrosheetType) {
        entry.kind = SheetEntry::Kind::Empty;
      } else if (part >= 0) {
        entry.kind = SheetEntry::Kind::Worksheet;
        entry.part = part;
      }
    }
    layout.sheets.push_back(std::move(entry));
  }

  auto common_part = [&](std::string_view kind, std::string_view usual_name) -> int64_t {
    for (const auto& r : rels.in_order) {
      if (!type_is(r.type, kind)) continue;
      int64_t part = find_part(parts, r.target);
      if (part >= 0) return part;
    }
    return find_part(parts, resolve_target(workbook, usual_name));
  };
  layout.shared_strings = common_part("sharedStrings", "sharedStrings.xml");
  layout.styles = common_part("styles", "styles.xml");
  return layout;
}

}  // namespace kalvo::xlsx
