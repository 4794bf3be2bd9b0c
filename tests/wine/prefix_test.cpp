// The test prefix itself. The tool's layout is made for a Chinese Windows'
// dialog font, SimSun at 12 pixels, and the prefix stands a face with its
// metrics in for SimSun (tests/wine/session.sh). CTest runs this first in
// every Wine leg, and the leg's other tests only once it passes: a prefix
// that has drifted fails here, with its figures, not in a layout test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/wine/support.h"

namespace afk::test {
namespace {

// Every line of every text the tool's windows show (code page 936 bytes).
std::vector<std::string> ToolTextLines() {
  std::vector<std::string> lines;
  for (const WindowDesc* desc : {&kMainWindow, &kHelpWindow}) {
    for (std::size_t i = 0; i < desc->controlCount; ++i) {
      if (desc->controls[i].text == nullptr) continue;
      std::string rest = desc->controls[i].text;
      for (std::size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2)) {
        lines.push_back(rest.substr(0, end));
      }
      lines.push_back(rest);
    }
  }
  return lines;
}

// A screen DC with the default GUI font selected, for as long as it lives.
class GuiFontDc {
 public:
  GuiFontDc() : dc_(GetDC(nullptr)), old_(SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT))) {}
  ~GuiFontDc() {
    SelectObject(dc_, old_);
    ReleaseDC(nullptr, dc_);
  }
  HDC dc() const { return dc_; }

  // The face the window system drew from, by the name it asks for and by the
  // full name in the font file itself, which a replacement keeps.
  std::string Face() const {
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc_, sizeof face, face);
    std::string described = face;
    std::vector<char> outline(GetOutlineTextMetricsA(dc_, 0, nullptr));
    auto* metrics = reinterpret_cast<OUTLINETEXTMETRICA*>(outline.data());
    if (!outline.empty() && GetOutlineTextMetricsA(dc_, static_cast<UINT>(outline.size()), metrics)) {
      described += std::string(", from the font file \"") +
                   (outline.data() + reinterpret_cast<std::size_t>(metrics->otmpFullName)) + "\"";
    }
    return described;
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

TEST(WinePrefix, GuiFontMeasuresAsSimSunAt12Pixels) {
  GuiFontDc font;
  const std::string face = font.Face();
  TEXTMETRICA metrics = {};
  ASSERT_TRUE(GetTextMetricsA(font.dc(), &metrics));
  EXPECT_EQ(metrics.tmHeight, 12) << "the line height of " << face << ": ascent " << metrics.tmAscent
                                  << " + descent " << metrics.tmDescent;
  EXPECT_NE(face.find("AFK GUI Test"), std::string::npos) << "the GUI font is drawn from " << face;

  // Half-width characters 6 pixels wide, ideographs and full-width marks 12.
  const struct { const char* text; int width; } characters[] = {
    {"A", 6}, {" ", 6}, {"-", 6}, {"0", 6}, {"中", 12}, {"！", 12},
  };
  for (const auto& c : characters) {
    EXPECT_EQ(GuiTextExtent(c.text).cx, c.width) << "\"" << Hex(c.text) << "\" in " << face;
  }
}

// Each line of the tool's texts is as wide as it is on Windows, where every
// byte of code page 936 is 6 pixels (a half-width character has one, any
// other two), and every character has a glyph in that one face: none is
// drawn from another font's.
TEST(WinePrefix, ToolTextsMeasureAsOnWindowsInOneFace) {
  GuiFontDc font;
  const std::string face = font.Face();
  for (const std::string& line : ToolTextLines()) {
    SCOPED_TRACE("line \"" + Hex(line) + "\" in " + face);
    const SIZE extent = GuiTextExtent(line.c_str());
    EXPECT_EQ(extent.cx, 6 * static_cast<int>(line.size()));
    if (line.empty()) continue;
    EXPECT_EQ(extent.cy, 12);
    std::wstring wide(line.size(), L'\0');
    wide.resize(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()),
                                    &wide[0], static_cast<int>(wide.size())));
    ASSERT_FALSE(wide.empty()) << "not code page 936";
    std::vector<WORD> glyphs(wide.size());
    ASSERT_EQ(GetGlyphIndicesW(font.dc(), wide.c_str(), static_cast<int>(wide.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(wide.size()));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for U+" << std::hex << static_cast<unsigned>(wide[i]);
    }
  }
}

}  // namespace
}  // namespace afk::test
