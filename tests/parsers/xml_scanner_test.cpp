#include "parsers/xml_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kalvo::xml {
namespace {

// Hands out at most `step` bytes per read, to put every token across a chunk boundary.
class Trickle final : public ByteSource {
 public:
  Trickle(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  size_t read(char* dst, size_t capacity) override {
    size_t n = std::min({capacity, step_, data_.size() - pos_});
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

// A flat transcript of the events: "<name a=v>" "text" "</name>".
std::string transcript(ByteSource& src, size_t chunk = 64) {
  Scanner s(src, "test.xml", chunk);
  std::string out, text;
  auto flush = [&] {
    if (!text.empty()) out += "[" + text + "]";
    text.clear();
  };
  for (Event e; (e = s.next()) != Event::Eof;) {
    if (e == Event::Text) {
      s.append_text(text);
      continue;
    }
    flush();
    if (e == Event::Start) {
      out += "<" + std::string(s.name());
      for (size_t i = 0; i < s.attr_count(); ++i)
        out += " " + std::string(s.attr_name(i)) + "=" + std::string(s.attr_value(i));
      out += ">";
    } else {
      out += "</" + std::string(s.name()) + ">";
    }
  }
  flush();
  return out;
}

std::string transcript(const std::string& doc, size_t step, size_t chunk = 64) {
  Trickle t(doc, step);
  return transcript(t, chunk);
}

// Hands its bytes over whole, to be scanned where they lie.
class InPlace final : public ByteSource {
 public:
  explicit InPlace(const std::string& data) : data_(data) {}
  size_t read(char*, size_t) override { return 0; }
  char* take_all(size_t& size) override {
    size = data_.size();
    return data_.data();
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

TEST(XmlScanner, ReadsTheSameWhateverTheChunkBoundaries) {
  const std::string long_text(300, 'x');
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<!-- a comment with <tags> -->\n"
      "<x:root xmlns:x=\"urn:x\" a='1' b=\"two &amp; &lt;three&gt;\">"
      "<c r=\"A1\" t=\"s\"><v>12</v></c><empty/>"
      "<t xml:space=\"preserve\">&#65;&#x42;&quot;&apos;&#x1F600; line\r\nend\rcr</t>"
      "<x:t>\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\x7F</x:t>"
      "<t><![CDATA[<not a tag> &amp;]]></t>"
      "<?pi ignored?>"
      "<long>" +
      long_text + "&amp;" + long_text +
      "</long>"
      "<attr v=\"a\tb\nc\r\nd&#10;e\"/>"
      "</x:root>\n";
  const std::string expected =
      "<x:root xmlns:x=urn:x a=1 b=two & <three>><c r=A1 t=s><v>[12]</v></c><empty></empty>"
      "<t xml:space=preserve>[AB\"'😀 line\nend\ncr]</t><x:t>[ñ€😀\xEF\xBF\xBD\x7F]</x:t>"
      "<t>[<not a tag> &amp;]</t><long>[" +
      long_text + "&" + long_text + "]</long><attr v=a b c d\ne></attr></x:root>";
  for (size_t step : {1, 2, 3, 7, 64, 100000}) EXPECT_EQ(transcript(doc, step), expected) << step;
  // In place, a window of `chunk` bytes at a time; the part is left as it was handed over.
  for (size_t chunk : {64, 65, 66, 67, 100, 100000}) {
    InPlace whole(doc);
    EXPECT_EQ(transcript(whole, chunk), expected) << chunk;
    EXPECT_EQ(whole.data(), doc);
  }
}

TEST(XmlScanner, SelfClosingAndDepths) {
  MemorySource src("<a><b/><c><d x='1'/></c></a>");
  Scanner s(src, "t");
  std::vector<std::pair<std::string, size_t>> seen;
  for (Event e; (e = s.next()) != Event::Eof;)
    if (e != Event::Text)
      seen.emplace_back((e == Event::Start ? "+" : "-") + std::string(s.local_name()), s.depth());
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"+a", 1}, {"+b", 2}, {"-b", 2}, {"+c", 2}, {"+d", 3}, {"-d", 3}, {"-c", 2}, {"-a", 1}};
  EXPECT_EQ(seen, expected);
}

TEST(XmlScanner, RefusesWhatIsNotWellFormed) {
  struct Case {
    const char* doc;
    const char* message;
  };
  std::vector<Case> cases = {
      {"<a><b></a>", "mismatched end tag </a>, expected </b>"},
      {"<a>", "element <a> is not closed"},
      {"", "no root element"},
      {"text<a/>", "text before the root element"},
      {"<a/><b/>", "junk after the document element"},
      {"<a/>junk", "junk after the document element"},
      {"</a>", "unexpected end tag"},
      {"<a x=1/>", "value must be quoted"},
      {"<a x='1'y='2'/>", "white space expected"},
      {"<a x/>", "'=' expected"},
      {"<a>&bogus;</a>", "undefined entity '&bogus;'"},
      {"<a>&amp</a>", "malformed entity"},
      {"<a>&#0;</a>", "invalid character"},
      {"<a>&#xD800;</a>", "invalid character"},
      {"<a>&#x110000;</a>", "out of range"},
      {"<a x='&nope;'/>", "undefined entity"},
      {"<a><!-- open", "inside markup"},
      {"<a><![CDATA[ open", "inside markup"},
      {"<a b='1", "inside markup"},
      {"<a><!ELEMENT a ANY></a>", "malformed markup"},
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "document type declarations are refused"},
      {"<!DOCTYPE a SYSTEM \"http://example.com/evil.dtd\"><a/>", "document type declarations"},
      {"<a/><?xml version='1.0'?>", "XML declaration not at the start"},
      {"<?xml version='1.0' encoding='EBCDIC'?><a/>", "unsupported encoding 'EBCDIC'"},
      {" <?xml version='1.0'?><a/>", "XML declaration not at the start"},
      {"\xEF\xBB\xBF\n<?xml version='1.0'?><a/>", "XML declaration not at the start"},
      {"<!-- c --><?xml version='1.0'?><a/>", "XML declaration not at the start"},
      {"<a>&#1;</a>", "invalid character (U+0001)"},
      {"<a>&#x1F;</a>", "invalid character (U+001F)"},
      {"<a>&#xFFFE;</a>", "invalid character (U+FFFE)"},
      {"<a x='&#xFFFF;'/>", "invalid character (U+FFFF)"},
      {"<a>\x01</a>", "control character U+0001"},
      {"<a x='\x1F'/>", "control character U+001F"},
      {"<a><!-- \x0B --></a>", "control character U+000B"},
      {"<a>\xEF\xBF\xBF</a>", "character U+FFFF is not allowed"},
      {"<a>\xE2\x82</a>", "invalid UTF-8"},
      {"<a>\xC0\xAF</a>", "invalid UTF-8"},
      {"<a>\xED\xA0\x80</a>", "invalid UTF-8"},
      {"<a>\xF4\x90\x80\x80</a>", "invalid UTF-8"},
      {"<a>\xFF</a>", "invalid UTF-8 (byte 0xFF)"},
      {"<a>x\xE2\x82", "a character cut short"},
      {"<a b='1' c='2' b='3'/>", "attribute 'b' appears twice"},
      {"<a b='1' x:b='2' x:b='3' xmlns:x='u'/>", "attribute 'x:b' appears twice"},
      {"<a b='x<y'/>", "'<' in an attribute value"},
      {"<x:a/>", "namespace prefix 'x' is not declared"},
      {"<a x:b='1'/>", "namespace prefix 'x' is not declared"},
      {"<r><a xmlns:x='u'/><x:b/></r>", "namespace prefix 'x' is not declared"},
      {"<xmlns:a/>", "namespace prefix 'xmlns' is not declared"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\x01</a>", "control character U+0001"},
  };
  std::string many = "<a";
  for (int i = 0; i < 40; ++i) many += " b" + std::to_string(i) + "='1'";
  const std::string many_twice = many + " b17='2'/>";
  many += "/>";
  EXPECT_NO_THROW(transcript(many, 7));
  cases.push_back({many_twice.c_str(), "attribute 'b17' appears twice"});
  for (const auto& c : cases) {
    for (bool in_place : {false, true}) {
      try {
        InPlace whole(c.doc);
        std::string t = in_place ? transcript(whole, 64) : transcript(c.doc, 3);
        ADD_FAILURE() << c.doc << " was accepted: " << t;
      } catch (const XmlError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.doc << " -> " << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("test.xml: ", 0), 0u) << e.what();
      }
    }
  }
}

TEST(XmlScanner, ReadsUtf16AndLatin1Parts) {
  const std::string utf8 = "<a t=\"é€\">ñ😀</a>";
  auto to_utf16 = [](const std::u16string& s, bool le) {
    std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : s) {
      char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += le ? lo : hi;
      out += le ? hi : lo;
    }
    return out;
  };
  const std::u16string doc16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a t=\"é€\">ñ😀</a>";
  const std::string expected = "<a t=é€>[ñ😀]</a>";
  for (bool le : {true, false}) {
    for (size_t step : {1, 5, 4096}) EXPECT_EQ(transcript(to_utf16(doc16, le), step), expected);
    InPlace whole(to_utf16(doc16, le));
    EXPECT_EQ(transcript(whole, 64), expected);
  }
  // A lone surrogate is no character: refused, with the part named.
  std::string lone = to_utf16(u"<a>x</a>", true);
  lone.replace(lone.size() - 10, 2, std::string("\x00\xD8", 2));
  try {
    transcript(lone, 3);
    ADD_FAILURE() << "a lone surrogate was read";
  } catch (const XmlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("test.xml: invalid UTF-16 surrogate", 0), 0u) << e.what();
  }
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a t=\"\xE9\">\xF1</a>";
  EXPECT_EQ(transcript(latin1, 3), "<a t=é>[ñ]</a>");
  InPlace latin1_whole(latin1 + std::string(200, ' '));
  EXPECT_EQ(transcript(latin1_whole, 64), "<a t=é>[ñ]</a>");
  const std::string cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>";
  EXPECT_EQ(transcript(cp1252, 3), "<a>[€]</a>");
}

TEST(XmlScanner, LongTextArrivesInPiecesWithoutGrowingTheBuffer) {
  std::string body(1 << 20, 'y');
  // Two-byte characters at spacings that put some across every buffer boundary.
  for (size_t at = 1000; at + 1 < body.size(); at += 997) body.replace(at, 2, "\xC3\xA9");
  body.replace(12345, 5, "&amp;");
  const std::string doc = "<a>" + body + "</a>";
  MemorySource src(doc);
  Scanner s(src, "t", 4096);
  std::string text;
  size_t pieces = 0;
  for (Event e; (e = s.next()) != Event::Eof;) {
    if (e == Event::Text) {
      s.append_text(text);
      ++pieces;
    }
  }
  std::string expected = body;
  expected.replace(12345, 5, "&");
  EXPECT_EQ(text, expected);
  EXPECT_GT(pieces, 100u);
  EXPECT_EQ(s.buffer_capacity(), 4096u);
}

}  // namespace
}  // namespace kalvo::xml
