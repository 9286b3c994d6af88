#include "engine/archicad_import.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/app_error.hpp"
#include "base/native_path.hpp"
#include "base/unicode.hpp"
#include "engine/custom_converter.hpp"

namespace kalvo {
namespace {

using xml::Event;
using xml::Scanner;

[[noreturn]] void not_archicad(std::string_view reason) {
  throw CommandError(fmt::format("{}{}", kNotArchicadText, reason));
}

bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class Reader {
 public:
  Reader(xml::ByteSource& source, std::string_view name,
         const std::function<void(const ArchicadItem&)>& item)
      : scanner_(source, name), item_(item) {}

  ArchicadImport run() {
    out_.system.explicit_tree = true;
    const Event first = next_markup("o documento");
    if (first != Event::Start) not_archicad("o documento está vazio.");
    if (scanner_.name() != "BuildingInformation")
      not_archicad(
          fmt::format("o elemento principal é <{}>, não <BuildingInformation>.", scanner_.name()));
    bool classification = false;
    while (next_markup("<BuildingInformation>") == Event::Start) {
      if (scanner_.name() == "Classification" && !classification) {
        classification = true;
        read_classification();
      } else {
        leave_block();
      }
    }
    if (!classification)
      not_archicad("<BuildingInformation> não tem nenhum elemento <Classification>.");
    while (scanner_.next() != Event::Eof) {
    }
    return std::move(out_);
  }

 private:
  // The next Start or End; text between elements may only be white space.
  Event next_markup(std::string_view where) {
    for (;;) {
      const Event e = scanner_.next();
      if (e == Event::Text) {
        if (!is_blank(scanner_.raw_text()))
          not_archicad(fmt::format("há texto solto em {}.", where));
        continue;
      }
      return e;
    }
  }

  // A block beside the classification: left out, with the count of elements it holds.
  void leave_block() {
    NotImported block{std::string(scanner_.name()), 0, true};
    const size_t depth = scanner_.depth();
    for (Event e; (e = scanner_.next()) != Event::End || scanner_.depth() != depth;) {
      if (e == Event::Start) {
        ++block.count;
        scanner_.skip_element();
      }
    }
    out_.not_imported.push_back(std::move(block));
  }

  // An unknown element inside the system or an item: left out, counted by where it stood.
  void leave_element(std::string_view inside) {
    const std::string element = fmt::format("{}/{}", inside, scanner_.name());
    scanner_.skip_element();
    for (auto& known : out_.not_imported) {
      if (!known.block && known.element == element) {
        ++known.count;
        return;
      }
    }
    out_.not_imported.push_back({element, 1, false});
  }

  // The text of the element just started, which may hold no element.
  std::string read_text() {
    const std::string element(scanner_.name());
    std::string text;
    size_t chars = 0;
    for (;;) {
      const Event e = scanner_.next();
      if (e == Event::End) return text;
      if (e == Event::Start)
        not_archicad(fmt::format("<{}> tem um elemento <{}> dentro.", element, scanner_.name()));
      const size_t before = text.size();
      scanner_.append_text(text);
      chars += utf8_chars(std::string_view(text).substr(before));
      if (chars > kMaxCellChars) {
        throw CommandError(fmt::format(
            "Não é possível importar: o texto de <{}> {}tem mais de {} caracteres, o máximo de "
            "uma célula do Excel.",
            element, item_hint(), kMaxCellChars));
      }
    }
  }

  std::string item_hint() const {
    if (frames_.empty() || frames_.back().id.empty()) return {};
    return fmt::format("do item '{}' ", frames_.back().id);
  }

  void read_classification() {
    bool system = false;
    while (next_markup("<Classification>") == Event::Start) {
      if (scanner_.name() == "System" && !system) {
        system = true;
        read_system();
      } else {
        leave_element("Classification");
      }
    }
    if (!system) not_archicad("<Classification> não tem nenhum elemento <System>.");
  }

  void read_system() {
    SystemSheet& s = out_.system;
    while (next_markup("<System>") == Event::Start) {
      const std::string_view name = scanner_.name();
      if (name == "Name") {
        s.name = read_text();
      } else if (name == "EditionVersion") {
        s.edition_version = read_text();
      } else if (name == "Description") {
        s.description = read_text();
      } else if (name == "Source") {
        s.source = read_text();
      } else if (name == "EditionDate") {
        s.edition_date = read_date();
      } else if (name == "Items") {
        read_items();
      } else {
        leave_element("System");
      }
    }
  }

  EditionDate read_date() {
    EditionDate date;
    while (next_markup("<EditionDate>") == Event::Start) {
      const std::string name(scanner_.name());
      if (name != "Year" && name != "Month" && name != "Day") {
        leave_element("EditionDate");
        continue;
      }
      const std::string text = read_text();
      const std::string_view digits = text::trim(text);
      int64_t value = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
          value < (name == "Year" ? INT32_MIN : 0) || value > INT32_MAX)
        not_archicad(fmt::format("<{}> não é um número: '{}'.", name, text));
      if (name == "Year") date.year = static_cast<int32_t>(value);
      if (name == "Month") date.month = static_cast<uint32_t>(value);
      if (name == "Day") date.day = static_cast<uint32_t>(value);
    }
    return date;
  }

  // One Item being read: its fields until its Children start (or it ends).
  struct Frame {
    std::string id, name, description, availability;
    bool given = false;        // handed to the caller
    bool in_children = false;  // inside its Children
  };

  void give(Frame& frame) {
    if (frame.given) return;
    frame.given = true;
    if (frame.id.empty()) not_archicad(fmt::format("o {}.º item não tem <ID>.", out_.items + 1));
    const auto availability = parse_availability(text::trim(frame.availability));
    if (!availability)
      not_archicad(
          fmt::format("disponibilidade '{}' inválida no item '{}' (use ModelElement, "
                      "Zone ou None).",
                      frame.availability, frame.id));
    if (++out_.items > kMaxImportItems) {
      throw CommandError(fmt::format(
          "Não é possível importar: a classificação tem mais de {} itens, o máximo de uma folha "
          "do Excel.",
          kMaxImportItems));
    }
    const std::string_view parent =
        frames_.size() > 1 ? std::string_view(frames_[frames_.size() - 2].id) : std::string_view{};
    item_({frame.id, frame.name, frame.description, parent, *availability});
  }

  // Items and everything below, with a stack of its own.
  void read_items() {
    for (;;) {
      const bool in_list = frames_.empty() || frames_.back().in_children;
      const Event e =
          next_markup(in_list ? (frames_.empty() ? "<Items>" : "<Children>") : "<Item>");
      if (e == Event::End) {
        if (frames_.empty()) return;  // </Items>
        Frame& top = frames_.back();
        if (top.in_children) {
          top.in_children = false;  // </Children>
          continue;
        }
        give(top);  // </Item>
        frames_.pop_back();
        continue;
      }
      const std::string_view name = scanner_.name();
      if (in_list) {
        if (name != "Item") {
          leave_element(frames_.empty() ? "Items" : "Children");
          continue;
        }
        frames_.emplace_back();
        continue;
      }
      Frame& top = frames_.back();
      if (name == "Children") {
        give(top);
        top.in_children = true;
        continue;
      }
      std::string* field = name == "ID"             ? &top.id
                           : name == "Name"         ? &top.name
                           : name == "Description"  ? &top.description
                           : name == "Availability" ? &top.availability
                                                    : nullptr;
      if (!field) {
        leave_element("Item");
        continue;
      }
      if (top.given)
        not_archicad(fmt::format("o <{}> do item '{}' vem depois de <Children>.", name, top.id));
      *field = read_text();
    }
  }

  Scanner scanner_;
  const std::function<void(const ArchicadItem&)>& item_;
  ArchicadImport out_;
  std::vector<Frame> frames_;
};

}  // namespace

ArchicadImport read_archicad_xml(xml::ByteSource& source, std::string_view name,
                                 const std::function<void(const ArchicadItem&)>& item) {
  try {
    return Reader(source, name, item).run();
  } catch (const xml::XmlError& e) {
    not_archicad(fmt::format("o XML não é válido ({}).", e.what()));
  }
}

std::string not_imported_text(const NotImported& block, bool english) {
  if (block.block) {
    return english ? fmt::format("Not imported: {} ({} groups)", block.element, block.count)
                   : fmt::format("Não importado: {} ({} grupos)", block.element, block.count);
  }
  return english ? fmt::format("Not imported: {} ({} times)", block.element, block.count)
                 : fmt::format("Não importado: {} ({} vezes)", block.element, block.count);
}

FileByteSource::FileByteSource(const std::string& path)
    : file_(open_file(path, "rb")), path_(path) {
  if (!file_)
    throw AppError(AppError::Kind::FileRead, fmt::format("{}: {}", path, std::strerror(errno)));
}

FileByteSource::~FileByteSource() { std::fclose(file_); }

size_t FileByteSource::read(char* dst, size_t capacity) {
  const size_t n = std::fread(dst, 1, capacity, file_);
  if (n == 0 && std::ferror(file_))
    throw AppError(AppError::Kind::FileRead, fmt::format("{}: erro de leitura", path_));
  return n;
}

}  // namespace kalvo
