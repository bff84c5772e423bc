// The designer's template text: what it does not change stays byte for byte, in every encoding it
// reads; what it changes or adds is written in the template's own style.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/codepage/CodePage.h"
#include "tools/designer/DesignDocument.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Only the first occurrence of from is replaced. If from is missing, that counts as a test failure
// and the text comes back unchanged, so the comparison that follows fails as well. For example,
// "<LEFT>12</LEFT>" occurs once in kOddTemplate, inside label 'a'.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Converts a UTF-8 literal into the code page that the document's strings hold, so names and texts
// can be compared with what Label() and Layout() return.
std::string Cp(const char* utf8) { return platform::Utf8ToCodePage(utf8); }

// Returns the index of the first label that IsEditable accepts, or -1 if none does, and callers
// assert against -1. In kOddTemplate label 0 is the comment among the labels, so this returns 1.
int FirstEditable(const CDesignDocument& document) {
  for (int i = 0; i < document.LabelCount(); ++i) {
    if (document.IsEditable(i)) return i;
  }
  return -1;
}

class TemplateEdit : public testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory after the process id and the test name keeps concurrent runs and
    // separate tests from sharing files. TearDown removes the directory and everything in it.
    m_dir = fs::temp_directory_path() / ("brevet-designer-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Writes bytes as a template file and opens it.
  fs::path Open(CDesignDocument& document, const std::string& bytes) {
    // Every Open within one test writes to the same t.xml, so a second Open overwrites the bytes
    // of the first.
    const fs::path path = m_dir / "t.xml";
    WriteBytes(path, bytes);
    std::string error;
    // A failed Open is only an EXPECT, so the path is still returned and later checks report
    // against it.
    EXPECT_TRUE(document.Open(path.string(), error)) << error;
    return path;
  }

  // The text after one edit, saved and read back (UTF-8 templates).
  template <class Edit>
  std::string AfterEdit(const std::string& before, Edit&& edit) {
    // Opens before, applies edit (which must report success), saves back to the same path and
    // returns the bytes on disk. Any difference from before therefore comes from Save alone.
    CDesignDocument document;
    const fs::path path = Open(document, before);
    EXPECT_TRUE(edit(document));
    std::string error;
    EXPECT_EQ(document.Save(error), CDesignDocument::ESave::kSaved) << error;
    return ReadBytes(path);
  }

  fs::path m_dir;
};

// Everything a template can hold besides what the designer edits: declaration, comments in
// every place, a document type with an internal subset, processing instructions, unknown sections
// and items, attributes in odd order and quoting, CDATA, character references, self-closing items,
// CR LF line ends.
const char* const kOddTemplate =
    "<?xml version='1.0' encoding=\"UTF-8\" standalone='yes'?>\r\n"
    "<!DOCTYPE TEMPLATE [ <!ENTITY co \"Corvane\"> <!-- in the subset --> ]>\r\n"
    "<!-- 收款收据 -->\r\n"
    "<TEMPLATE  version = '2'   author=\"&co;\" >\r\n"
    "  <?designer grid=\"5\"?>\r\n"
    "  <LAYOUT><WIDTH>600</WIDTH><HEIGHT>300</HEIGHT><BK_IMAGE/><LEFT_MARGIN>10</LEFT_MARGIN></LAYOUT>\r\n"
    "  <EXTRA kind='unknown'><A>1</A></EXTRA>\r\n"
    "  <LAYOUT_LABEL>\r\n"
    "    <!-- 第一行 -->\r\n"
    "    <LABEL id='a' z=\"1\">\r\n"
    "      <NAME>甲</NAME>\r\n"
    "      <TEXT><![CDATA[a < b & c]]></TEXT>\r\n"
    "      <LEFT>12</LEFT>\r\n"
    "      <TOP>  7 </TOP>\r\n"
    "      <COLOUR>red</COLOUR>\r\n"
    "    </LABEL>\r\n"
    "    <LABEL><NAME>&#x4E59;</NAME><TEXT>&lt;&amp;&gt;</TEXT><LEFT>40</LEFT><TOP>9</TOP></LABEL>\r\n"
    "  </LAYOUT_LABEL>\r\n"
    "</TEMPLATE>\r\n"
    "<!-- end -->\r\n";

// Writes the FF FE byte-order mark, then each UTF-16 code unit low byte first. For example, '<'
// (0x003C) becomes 3C 00. A character outside the basic plane yields two units, and each is
// written this way.
std::string Utf16Le(const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Each case takes two paths: saving right after opening, and editing then undoing before saving.
// Both must reproduce the input byte for byte, so declaration quoting, comments, the document
// type, CR LF line ends and the byte-order mark must all survive Save untouched.
TEST_F(TemplateEdit, WhatIsNotChangedStaysByteForByte) {
  struct CCase {
    const char* m_what;
    std::string m_bytes;
  };
  const CCase cases[] = {
      {"UTF-8", kOddTemplate},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + std::string(kOddTemplate)},
      {"UTF-16 little-endian", Utf16Le(kOddTemplate)},
      {"GBK by its declaration",
       "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<T><LAYOUT_LABEL><LABEL><NAME>\xCA\xD5\xBF\xEE</NAME>"
       "<LEFT>12</LEFT></LABEL></LAYOUT_LABEL></T>\n"},
      {"the example", ReadBytes(fs::path(BREVET_SOURCE_DIR) / "examples/receipt-template.xml")},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.m_what);
    {
      // Saved as opened.
      CDesignDocument document;
      // This first pass checks that Open followed by Save alone changes nothing on disk.
      const fs::path path = Open(document, c.m_bytes);
      std::string error;
      ASSERT_EQ(document.Save(error), CDesignDocument::ESave::kSaved) << error;
      EXPECT_EQ(ReadBytes(path), c.m_bytes);
    }
    {
      // Changed, then the change undone.
      CDesignDocument document;
      const fs::path path = Open(document, c.m_bytes);
      // The edit changes both the position and the text of one label. The undo must then bring
      // back not only the values but also the unmodified state, or Save would rewrite the item.
      const int index = FirstEditable(document);
      ASSERT_GE(index, 0);
      CLayoutLabel moved = document.Label(index);
      moved.m_left += 3;
      moved.m_text = Cp("新的文本");
      ASSERT_TRUE(document.SetLabel(index, moved));
      EXPECT_TRUE(document.IsModified());
      ASSERT_TRUE(document.Undo());
      EXPECT_FALSE(document.IsModified());
      std::string error;
      ASSERT_EQ(document.Save(error), CDesignDocument::ESave::kSaved) << error;
      EXPECT_EQ(ReadBytes(path), c.m_bytes);
    }
  }
}

// Only the LEFT item's characters may differ after the save. The UTF-16 expectation is built by
// replacing in UTF-8 and re-encoding, so the rewritten item must come out little-endian and after
// the same byte-order mark as the rest of the file.
TEST_F(TemplateEdit, AChangeRewritesOnlyItsItemInTheFilesEncoding) {
  struct CCase {
    const char* m_what;
    std::string m_before, m_after;
  };
  const std::string gbk =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<T><LAYOUT_LABEL><LABEL><NAME>\xCA\xD5\xBF\xEE</NAME>"
      "<LEFT>12</LEFT></LABEL></LAYOUT_LABEL></T>\n";
  const CCase cases[] = {
      {"UTF-8", kOddTemplate, Replaced(kOddTemplate, "<LEFT>12</LEFT>", "<LEFT>15</LEFT>")},
      {"UTF-16", Utf16Le(kOddTemplate),
       Utf16Le(Replaced(kOddTemplate, "<LEFT>12</LEFT>", "<LEFT>15</LEFT>"))},
      {"GBK", gbk, Replaced(gbk, "<LEFT>12</LEFT>", "<LEFT>15</LEFT>")},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.m_what);
    CDesignDocument document;
    const fs::path path = Open(document, c.m_before);
    const int index = FirstEditable(document);
    ASSERT_GE(index, 0);
    CLayoutLabel moved = document.Label(index);
    // The expected text replaces "12" with "15" and nothing else, so the number is written without
    // padding and inside the existing element.
    moved.m_left = 15;
    ASSERT_TRUE(document.SetLabel(index, moved));
    std::string error;
    ASSERT_EQ(document.Save(error), CDesignDocument::ESave::kSaved) << error;
    EXPECT_EQ(ReadBytes(path), c.m_after);
  }
}

TEST_F(TemplateEdit, NewItemsAndLabelsFollowTheTemplatesStyle) {
  const std::string multiLine =
      "<T>\n  <LAYOUT_LABEL>\n    <LABEL>\n      <NAME>a</NAME>\n      <LEFT>1</LEFT>\n    </LABEL>\n"
      "  </LAYOUT_LABEL>\n</T>\n";
  const std::string oneLine =
      "<T>\n  <LAYOUT_LABEL>\n    <LABEL><NAME>a</NAME><LEFT>1</LEFT></LABEL>\n  </LAYOUT_LABEL>\n</T>\n";
  // kAlignCenter appears in the expected files as the item text 5.
  auto setAlign = [](CDesignDocument& document) {
    CLayoutLabel label = document.Label(0);
    label.m_textAlign = kAlignCenter;
    return document.SetLabel(0, label);
  };
  // An item the label lacks: after its last item, on a line of its own when that one has one.
  EXPECT_EQ(AfterEdit(multiLine, setAlign),
            Replaced(multiLine, "<LEFT>1</LEFT>\n", "<LEFT>1</LEFT>\n      <TEXTALIGN>5</TEXTALIGN>\n"));
  EXPECT_EQ(AfterEdit(oneLine, setAlign),
            Replaced(oneLine, "<LEFT>1</LEFT>", "<LEFT>1</LEFT><TEXTALIGN>5</TEXTALIGN>"));
  // A self-closing label is opened into a start and an end tag, with the new item placed between
  // them.
  EXPECT_EQ(AfterEdit("<T><LAYOUT_LABEL><LABEL/></LAYOUT_LABEL></T>", setAlign),
            "<T><LAYOUT_LABEL><LABEL><TEXTALIGN>5</TEXTALIGN></LABEL></LAYOUT_LABEL></T>");

  // A new label: shaped like the last one, with its items in that one's order, after it; items
  // the style lacks only where the new label needs them.
  auto addLabel = [](CDesignDocument& document) {
    CLayoutLabel label;
    label.m_name = "b";
    label.m_left = 5;
    label.m_top = 6;
    label.m_printable = false;
    // AddLabels returns how many labels it added. The expected output writes NAME, LEFT and TOP in
    // the last label's order, then PRINTABLE, which that label lacks, because the new label is not
    // printable. Fields left at their defaults get no item.
    return document.AddLabels({label}) == 1;
  };
  EXPECT_EQ(
      AfterEdit(multiLine, addLabel),
      Replaced(multiLine, "    </LABEL>\n",
               "    </LABEL>\n    <LABEL>\n      <NAME>b</NAME>\n      <LEFT>5</LEFT>\n      <TOP>6</TOP>\n"
               "      <PRINTABLE>0</PRINTABLE>\n    </LABEL>\n"));
  EXPECT_EQ(
      AfterEdit(oneLine, addLabel),
      Replaced(
          oneLine, "</LABEL>\n",
          "</LABEL>\n    <LABEL><NAME>b</NAME><LEFT>5</LEFT><TOP>6</TOP><PRINTABLE>0</PRINTABLE></LABEL>\n"));

  // A label removed takes its line with it.
  EXPECT_EQ(AfterEdit(Replaced(oneLine, "</LABEL>\n", "</LABEL>\n    <LABEL><NAME>x</NAME></LABEL>\n"),
                      [](CDesignDocument& document) { return document.DeleteLabels({1}); }),
            oneLine);
}

TEST_F(TemplateEdit, FontSetsAndParametersAreChangedRemovedAndAddedInPlace) {
  // The example template's sets are used by position: 0 is the title, 1 is the body and 2 is the
  // amount.
  const std::string example = ReadBytes(fs::path(BREVET_SOURCE_DIR) / "examples/receipt-template.xml");
  const std::string edited = AfterEdit(example, [](CDesignDocument& document) {
    const auto& sets = document.Layout().m_fontSets;
    // A copy of the body set, so that changing its size leaves the document's own set alone until
    // SetFontSets.
    CFontSet body = *sets[1];
    body.m_fontSize = 24;
    CFontSet small;
    small.m_setName = Cp("小字");
    small.m_fontName = Cp("宋体");
    small.m_fontSize = 16;
    // The title stays, the body changes, the amount goes, a small font comes.
    return document.SetFontSets({{0, *sets[0]}, {1, body}, {-1, small}});
  });
  EXPECT_EQ(edited,
            Replaced(Replaced(example, "<FONT_SIZE>22</FONT_SIZE>", "<FONT_SIZE>24</FONT_SIZE>"),
                     "    <FONTSET>\n      <SETNAME>金额</SETNAME>\n      <FONT_NAME>黑体</FONT_NAME>\n"
                     "      <FONT_SIZE>24</FONT_SIZE>\n      <FONT_BOLD>1</FONT_BOLD>\n    </FONTSET>\n",
                     "    <FONTSET>\n      <SETNAME>小字</SETNAME>\n      <FONT_NAME>宋体</FONT_NAME>\n"
                     "      <FONT_SIZE>16</FONT_SIZE>\n    </FONTSET>\n"));

  // A template without parameters gets its section, indented as its others are.
  const std::string bare = "<T>\n  <LAYOUT_LABEL/>\n</T>\n";
  // bare has no PARAMETERS section. The expected text places one after LAYOUT_LABEL, nested two
  // spaces deeper per level, as bare's own items are.
  EXPECT_EQ(AfterEdit(bare,
                      [](CDesignDocument& document) {
                        CParameter unit;
                        unit.m_name = Cp("单位");
                        unit.m_defaultValue = Cp("甲");
                        return document.SetParameters({{-1, unit}});
                      }),
            "<T>\n  <LAYOUT_LABEL/>\n  <PARAMETERS>\n    <PARAMETER>\n      <NAME>单位</NAME>\n"
            "      <DEFAULT_VALUE>甲</DEFAULT_VALUE>\n    </PARAMETER>\n  </PARAMETERS>\n</T>\n");
}

TEST_F(TemplateEdit, TextsAreEscapedAndReadBackAsWritten) {
  CDesignDocument document;
  Open(document, kOddTemplate);
  CLayoutLabel label = document.Label(1);
  // Label 1 is 'a', whose text was read from CDATA.
  label.m_text = Cp("<甲> & \"乙\"");
  ASSERT_TRUE(document.SetLabel(1, label));
  // Text() is the document's text in memory before any save. In it, <, > and & are written as
  // references, while the double quotes stay literal in element content.
  EXPECT_NE(document.Text().Utf8().find("<TEXT>&lt;甲&gt; &amp; \"乙\"</TEXT>"), std::string::npos);
  // Reading the label back must undo the escaping and give exactly the text that was set.
  EXPECT_EQ(document.Label(1).m_text, label.m_text);
}

TEST_F(TemplateEdit, ALabelThatIsNoElementCannotBeEditedButTheOthersCan) {
  // The comment among the labels is a label of the reader's, with no items to change.
  CDesignDocument document;
  Open(document, kOddTemplate);
  // The three labels are the comment, label 'a' and the one-line label that follows it, whose LEFT
  // of 40 is read as a number.
  ASSERT_EQ(document.LabelCount(), 3);
  EXPECT_FALSE(document.IsEditable(0));
  // A label that is not editable refuses SetLabel and reports false.
  EXPECT_FALSE(document.SetLabel(0, CLayoutLabel()));
  EXPECT_TRUE(document.IsEditable(1));
  EXPECT_EQ(document.Label(2).m_left, 40);
}

TEST_F(TemplateEdit, AFileChangedOnDiskIsNotOverwrittenUnlessAsked) {
  CDesignDocument document;
  const fs::path path = Open(document, kOddTemplate);
  CLayoutLabel label = document.Label(1);
  label.m_top = 99;
  ASSERT_TRUE(document.SetLabel(1, label));
  const std::string theirs = Replaced(kOddTemplate, "<!-- end -->", "<!-- theirs -->");
  WriteBytes(path, theirs);
  std::string error;
  // Someone else's bytes on disk since Open make a plain Save stop with kChangedOnDisk and leave
  // their file as they wrote it.
  EXPECT_EQ(document.Save(error), CDesignDocument::ESave::kChangedOnDisk);
  EXPECT_EQ(ReadBytes(path), theirs);
  // Passing true overwrites. The written file is built from the opened bytes, so the other
  // writer's comment is lost, and TOP's padded "  7 " becomes a plain "99".
  EXPECT_EQ(document.Save(error, true), CDesignDocument::ESave::kSaved) << error;
  EXPECT_EQ(ReadBytes(path), Replaced(kOddTemplate, "<TOP>  7 </TOP>", "<TOP>99</TOP>"));
  // Saved, the file is the designer's again.
  EXPECT_EQ(document.Save(error), CDesignDocument::ESave::kSaved) << error;
}

// Each input must make Open fail and fill in error, whether the problem is the markup, the bytes,
// the declared encoding or an empty file.
TEST_F(TemplateEdit, FilesThatAreNoTemplateAreRefusedWithAReason) {
  struct CCase {
    const char* m_what;
    std::string m_bytes;
  };
  const CCase cases[] = {
      {"not well-formed", "<T><LAYOUT_LABEL></T>"},
      {"bytes that are not UTF-8", "<T>\xFF\xFE\xFD</T>"},
      {"an encoding that cannot be written back", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><T/>"},
      {"empty", ""},
      // Cut off inside each kind of markup the index knows.
      {"a lone <", "<"},
      {"an open comment", "<T><!-- a"},
      {"an open CDATA section", "<T><![CDATA[ a"},
      {"an open instruction", "<T><?pi"},
      {"an open document type", "<!DOCTYPE T [ <!ENTITY e 'a'>"},
      {"an open quote in a tag", "<T a='>"},
      {"an end tag without a name", "</>"},
      {"end tags only", "</T></T>"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.m_what);
    const fs::path path = m_dir / "bad.xml";
    WriteBytes(path, c.m_bytes);
    CDesignDocument document;
    std::string error;
    EXPECT_FALSE(document.Open(path.string(), error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
