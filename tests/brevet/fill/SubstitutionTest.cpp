/*
 * Checks how label text is resolved against one record of a data set and the template's
 * parameters. This covers field, parameter and date-function references, the rule that empties
 * text, and the results asking for row or column expansion. The template declares TITLE twice and
 * a REF whose value is itself a field reference. Resolve loads the given records, moves onto a
 * record, resolves a code-page copy of the text and returns it as UTF-8, optionally passing out
 * the CResolution.
 */
#include <ctime>

#include "FillFixture.h"
#include "brevet/fill/Substitution.h"

using platform::Utf8ToCodePage;

namespace {

// The UTC date by way of the C library.
std::string Today() {
  // The date is in UTC, formatted as YYYY-MM-DD (10 characters), to match what CurrentDateText is
  // expected to give.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &utc);
  return buffer;
}

class Substitution : public FillFixture {
 protected:
  void SetUp() override {
    FillFixture::SetUp();
    LoadTemplate("",
                 "<PARAMETERS><P><NAME>TITLE</NAME><DEFAULT_VALUE>Receipt</DEFAULT_VALUE></P>"
                 "<P><NAME>TITLE</NAME><DEFAULT_VALUE>second</DEFAULT_VALUE></P>"
                 "<P><NAME>REF</NAME><DEFAULT_VALUE>$F{NO}</DEFAULT_VALUE></P></PARAMETERS>");
  }
  // Resolves text against the first record of records.
  std::string Resolve(const std::string& text, const std::string& records,
                      CResolution* resolution = nullptr) {
    CXMLDataSet data;
    EXPECT_TRUE(data.Load(Utf8ToCodePage("<d>" + records + "</d>")));
    data.MoveFirst();
    data.MoveNext();
    std::string value = Utf8ToCodePage(text);
    CResolution result = ResolveLabelText(value, m_layout, data);
    if (resolution != nullptr) *resolution = result;
    return platform::CodePageToUtf8(value);
  }
};

const char* kNoA17 =
    "<record><column name='NO' value='A17'/><column name='A' value='1'/><column name='a' value='lo'/>"
    "<column name='V' value='$F{NO}'/><column name='收' value='款'/></record>";
const char* kWithSub =
    "<record><column name='NO' value='A17'/><subrecord><column name='N' value='x'/></subrecord></record>";

}  // namespace

// Takes the text after the first "$F{" up to the next "}". It gives an empty result when there is
// no opening or no closing. A "}" before the opening is ignored, as in "x}$F{A}". "$FN{X}" holds
// no "$F{" and so gives nothing.
TEST(ExtractBetween, FindsTheFirstOpeningAndTheNextClosing) {
  ASSERT_TRUE(platform::SetCodePage(936));
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"No. $F{NO}", "NO"}, {"$F{A}/$F{B}", "A"}, {"$F{}", ""}, {"$F{NO", ""}, {"x}$F{A}", "A"}, {"", ""},
      {"$F{a}b}", "a"},     {"$FN{X}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractBetween(c.text, "$F{", "}"), c.result) << c.text;
  // A '}' that is the second byte of a GBK character does not close the reference.
  EXPECT_EQ(ExtractBetween("$F{\x81}A}", "$F{", "}"), "\x81}A");
}

// Parameters take the first of duplicate names ("Receipt"), and their values are resolved further.
// Every occurrence of the first field name is replaced, while other names stay (so "$F{A}/$F{B}"
// gives "1/$F{B}"), and names are case-sensitive. A date function is only resolved when no field
// name is found; an empty "$F{}" counts as none. Text with no field and no sub-records is emptied.
TEST_F(Substitution, ResolvesParameterThenFieldElseFunctionElseRows) {
  const std::string today = Today();
  struct Case {
    const char* text;
    const char* records;
    std::string expected;
  } cases[] = {
      {"No. $F{NO}", kNoA17, "No. A17"},
      {"No. $F{NO}", "<record/>", "No. "},
      {"$F{A}/$F{A}", kNoA17, "1/1"},
      {"$F{A}/$F{B}", kNoA17, "1/$F{B}"},
      {"$F{a}|$F{A}", kNoA17, "lo|$F{A}"},
      {"$F{收}", kNoA17, "款"},
      {"$P{TITLE}", kWithSub, "Receipt"},
      {"$P{TITLE}", kNoA17, ""},  // no sub-records and no other reference: emptied
      {"$P{TITLE} $F{NO}", kNoA17, "Receipt A17"},
      {"$P{TITLE} $F{NO}", kWithSub, "Receipt A17"},
      {"$P{REF}", kNoA17, "A17"},  // a parameter's value is resolved further
      {"$P{X} $F{NO}", kNoA17, "$P{X} A17"},
      {"$FN{CurrDate}", kNoA17, today},
      {"$FN{MyCurrDate}/$FN{MyCurrDate}", kNoA17, today + "/" + today},
      {"$FN{Today}", kNoA17, "$FN{Today}"},
      {"$F{NO} $FN{CurrDate}", kNoA17, "A17 $FN{CurrDate}"},
      {"$F{}$FN{CurrDate}", kNoA17, "$F{}" + today},
      {"plain", kNoA17, ""},
      {"plain", kWithSub, "plain"},
      {"$F{V}", kNoA17, "$F{NO}"},  // inserted values are not resolved again
      {"$F{NO", kWithSub, "$F{NO"},
  };
  for (const Case& c : cases) {
    CResolution resolution;
    EXPECT_EQ(Resolve(c.text, c.records, &resolution), c.expected) << c.text << " with " << c.records;
    EXPECT_EQ(resolution.m_kind, CResolution::kFinal) << c.text;
  }
}

// A row reference wins over a column reference anywhere in the text. An empty row name stays
// final, and so does a row reference on a record with no sub-records, which empties the text.
TEST_F(Substitution, RowAndColumnReferencesAskForExpansion) {
  struct Case {
    const char* text;
    CResolution::EKind kind;
    const char* name;
  } cases[] = {
      {"$FR{N}", CResolution::kExpandRows, "N"},
      {"$FD{N} $FR{M}", CResolution::kExpandRows, "M"},  // rows win
      {"$FD{N}", CResolution::kExpandColumns, "N"},
      {"$FR{}", CResolution::kFinal, ""},
  };
  for (const Case& c : cases) {
    CResolution resolution;
    Resolve(c.text, kWithSub, &resolution);
    EXPECT_EQ(resolution.m_kind, c.kind) << c.text;
    EXPECT_EQ(resolution.m_name, c.name) << c.text;
  }
  CResolution resolution;
  EXPECT_EQ(Resolve("$FR{N}", kNoA17, &resolution), "");
  EXPECT_EQ(resolution.m_kind, CResolution::kFinal);
}

TEST_F(Substitution, GbkSecondBytesNeverCloseAReference) {
  CXMLDataSet data;
  ASSERT_TRUE(data.Load(Utf8ToCodePage("<d><record><column name='A' value='v'/></record></d>")));
  data.MoveFirst();
  data.MoveNext();
  // "\x81}" is one character: the name runs to the last '}' and names no column.
  std::string text = "$F{A\x81}x}";
  ResolveLabelText(text, m_layout, data);
  EXPECT_EQ(text, "");
  text = Utf8ToCodePage("收$F{A}款");
  ResolveLabelText(text, m_layout, data);
  EXPECT_EQ(platform::CodePageToUtf8(text), "收v款");
}

TEST(CurrentDateText, IsTheUtcDate) {
  // Taking the date before and after the call accepts either day if the call straddles midnight
  // UTC.
  std::string before = Today();
  std::string text = CurrentDateText();
  std::string after = Today();
  EXPECT_TRUE(text == before || text == after) << text;
  EXPECT_EQ(text.size(), 10u);
}
