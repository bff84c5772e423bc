/*
 * Tests the record data set and the streaming record reader by building records by hand or loading
 * XML text, then reading them back. Records are walked with MoveFirst/MoveNext and read with
 * GetValue, which works on the current record or on one that is passed in. The tests cover the
 * cursor rules, how record, subrecord and column elements are parsed in document order, which
 * loads fail and which finished records they keep, refused entity expansion, and characters the
 * code page lacks. The fixture sets code page 936 before each test and converts the UTF-8 literals
 * to and from it, so the data set only sees code-page bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "brevet/data/CRecordReader.h"
#include "brevet/data/CXMLDataSet.h"
#include "platform/codepage/CodePage.h"

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

namespace {

// Adds the pairs in order, one AddColumn each, so a repeated name becomes two columns. The caller
// owns the record until AddRecord takes it.
std::unique_ptr<CRecord> Record(std::vector<std::pair<std::string, std::string>> columns) {
  auto record = std::make_unique<CRecord>();
  for (auto& [name, value] : columns) record->AddColumn(name, value);
  return record;
}

class XmlDataSet : public testing::Test {
 protected:
  // The ASSERT inside SetUp ends the test before any code-page conversion runs if the platform
  // refuses the page.
  void SetUp() override { ASSERT_TRUE(platform::SetCodePage(936)); }
  bool Load(const std::string& utf8) { return m_data.Load(Utf8ToCodePage(utf8)); }
  // Converts the name into the code page before the lookup and the value back to UTF-8 afterwards,
  // so names such as 品名 can be written as UTF-8 literals.
  std::string Value(const char* utf8Name, const CRecord* record) {
    return CodePageToUtf8(m_data.GetValue(Utf8ToCodePage(utf8Name), record));
  }
  // gtest builds a new fixture for each test, so every test starts from an empty data set; within
  // one test, repeated Loads reach the same object.
  CXMLDataSet m_data;
};

}  // namespace

// A new data set has no current record, so GetValue gives "" and MoveNext fails because MoveFirst
// has not placed a cursor.
TEST(DataSet, CursorWalksRecordsAndKeepsTheLastCurrent) {
  CXMLDataSet data;
  EXPECT_EQ(data.GetValue("NO"), "");
  EXPECT_FALSE(data.HasSubRecords());
  EXPECT_EQ(data.GetSubRecords(), nullptr);
  EXPECT_FALSE(data.MoveNext());  // no cursor before MoveFirst

  // The first record has two NO columns and a lowercase n, so the lookup below can show that the
  // first match wins and that letter case matters.
  data.AddRecord(Record({{"NO", "A1"}, {"NO", "dup"}, {"n", "lower"}}));
  data.AddRecord(Record({{"NO", "A2"}}));
  EXPECT_EQ(data.GetRecordCount(), 2);
  EXPECT_FALSE(data.MoveNext());
  data.MoveFirst();
  EXPECT_EQ(data.m_current, nullptr);  // MoveFirst does not fetch
  ASSERT_TRUE(data.MoveNext());
  EXPECT_EQ(data.GetValue("NO"), "A1");  // first of two columns with one name
  EXPECT_EQ(data.GetValue("N"), "");     // letter case counts
  // The lookup is exact: a trailing space is not trimmed.
  EXPECT_EQ(data.GetValue("NO "), "");
  ASSERT_TRUE(data.MoveNext());
  EXPECT_EQ(data.GetValue("NO"), "A2");
  // Moving past the end returns false but leaves m_current on the last record, so values can still
  // be read from it.
  EXPECT_FALSE(data.MoveNext());
  EXPECT_EQ(data.GetValue("NO"), "A2");  // still the last record
  data.MoveFirst();
  ASSERT_TRUE(data.MoveNext());
  EXPECT_EQ(data.GetValue("NO"), "A1");
  // An explicit null record gives "" and does not fall back to the current record.
  EXPECT_EQ(data.GetValue("NO", nullptr), "");

  // Clear resets the records, the current record and the cursor, so a later MoveFirst/MoveNext on
  // the empty set finds nothing.
  data.Clear();
  EXPECT_EQ(data.GetRecordCount(), 0);
  EXPECT_EQ(data.m_current, nullptr);
  EXPECT_FALSE(data.m_cursor);
  data.MoveFirst();
  EXPECT_FALSE(data.MoveNext());
}

// Both AddColumn overloads add one column each, and m_columnCount stays equal to m_columns.size().
TEST(DataSet, AddColumnCountsColumns) {
  CRecord record;
  record.AddColumn("a", "1");
  record.AddColumn(std::string("b"), std::string("2"));
  EXPECT_EQ(record.m_columnCount, 2);
  EXPECT_EQ(record.m_columns.size(), 2u);
  EXPECT_EQ(record.m_columns[1].m_name, "b");
}

// Only lowercase record elements directly under the root become records. The Record element and
// the stray subrecord, column and comment at root level are skipped, which gives the count of 2.
TEST_F(XmlDataSet, RecordsSubRecordsAndColumnsInDocumentOrder) {
  ASSERT_TRUE(Load(R"(<?xml version="1.0"?>
<data>
  <record>
    <column name="NO" value="1"/>
    <subrecord><column name="品名" value="水泥"/><subrecord><column name="品名" value="inner"/></subrecord></subrecord>
    <column name="客户" value="华联"/>
    <subrecord><column name="品名" value="钢筋"/></subrecord>
    <column name="NO" value="dup"/>
  </record>
  <record/>
  <Record><column name="x" value="y"/></Record>
  <subrecord><column name="x" value="y"/></subrecord>
  <column name="x" value="y"/>
  <!-- 注释 -->
</data>)"));
  ASSERT_EQ(m_data.GetRecordCount(), 2);
  m_data.MoveFirst();
  ASSERT_TRUE(m_data.MoveNext());
  EXPECT_TRUE(m_data.HasSubRecords());
  const CRecordList* subRecords = m_data.GetSubRecords();
  ASSERT_EQ(subRecords->size(), 2u);
  EXPECT_EQ(Value("品名", (*subRecords)[0].get()), "水泥");
  EXPECT_EQ(Value("品名", (*subRecords)[1].get()), "钢筋");
  // Each subrecord keeps its own columns and subrecords. The inner element hangs under 水泥, not
  // under the record.
  ASSERT_EQ((*subRecords)[0]->m_subRecords.size(), 1u);  // nested sub-record stays with its parent
  EXPECT_EQ(Value("品名", (*subRecords)[0]->m_subRecords[0].get()), "inner");
  const CRecord& record = *m_data.m_current;
  // The columns 1, 客户 and dup stay in document order even though subrecords sit between them. The
  // duplicate NO still counts as a column.
  ASSERT_EQ(record.m_columnCount, 3);
  EXPECT_EQ(CodePageToUtf8(record.m_columns[1].m_name), "客户");
  EXPECT_EQ(m_data.GetValue("NO"), "1");
  // GetValue searches only the record's own columns and never looks into its subrecords.
  EXPECT_EQ(Value("品名", &record), "");  // sub-records are not searched
  ASSERT_TRUE(m_data.MoveNext());
  // The empty <record/> still counts as a record; it simply has no columns.
  EXPECT_EQ(m_data.m_current->m_columnCount, 0);
  EXPECT_FALSE(m_data.HasSubRecords());
}

// Entities in values are decoded, an empty value still makes a column, and padding is kept. Extra
// attributes, child text and attribute order have no effect.
TEST_F(XmlDataSet, AttributeValuesAreDecodedAndKeptAsWritten) {
  ASSERT_TRUE(
      Load("<d><record><column name='a' value='A&amp;B &lt;c&gt;'/><column name='b' value=''/>"
           "<column name='c' value='  padded  ' extra='1'>ignored text</column>"
           "<column value='2' name='d'/></record></d>"));
  m_data.MoveFirst();
  ASSERT_TRUE(m_data.MoveNext());
  EXPECT_EQ(m_data.GetValue("a"), "A&B <c>");
  EXPECT_EQ(m_data.GetValue("b"), "");
  EXPECT_EQ(m_data.m_current->m_columns[1].m_name, "b");
  EXPECT_EQ(m_data.GetValue("c"), "  padded  ");
  EXPECT_EQ(m_data.GetValue("d"), "2");
}

// Each text must fail to load. recordsKept is how many records stay after the failure. A record
// that is complete before a missing attribute is kept (1 in the sixth case). When the text is also
// not well-formed, even complete records are dropped (the last two cases). Attribute names are
// matched by case, so NAME/VALUE count as missing.
TEST_F(XmlDataSet, FailuresReturnFalseAndKeepCompletedRecords) {
  struct Case {
    const char* text;
    int recordsKept;
  } cases[] = {
      {"", 0},
      {"  \n", 0},
      {"<!-- no root -->", 0},
      {"<?xml version='1.0'?>", 0},
      {"<d><record>", 0},
      {"<d><record><column name='a' value='1'/></record><record><column name='b'/></record></d>", 1},
      {"<d><record><column value='1'/></record></d>", 0},
      {"<d><record><subrecord><subrecord><column name='x'/></subrecord></subrecord></record></d>", 0},
      {"<d><record><column NAME='a' VALUE='1'/></record></d>", 0},
      // Not well-formed after complete records, even after a missing attribute: nothing is kept.
      {"<d><record/><record/><oops></d>", 0},
      {"<d><record/><record><column name='b'/></record><record/></d><more/>", 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new data set because Load appends, and counts from earlier cases would
    // otherwise add up.
    CXMLDataSet data;
    EXPECT_FALSE(data.Load(c.text)) << c.text;
    EXPECT_EQ(data.GetRecordCount(), c.recordsKept) << c.text;
  }
}

TEST_F(XmlDataSet, EntityExpansionBombInAValueIsRefused) {
  // a0 holds 40 characters and each of a1..a12 refers to the one before it ten times, so &a12;
  // would expand to 40 × 10^12 characters.
  std::string bomb = "<!DOCTYPE d [<!ENTITY a0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
  for (int i = 1; i <= 12; ++i) {
    std::string body;
    for (int k = 0; k < 10; ++k) body += "&a" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY a" + std::to_string(i) + " '" + body + "'>";
  }
  bomb += "]><d><record><column name='n' value='&a12;'/></record></d>";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_data.Load(bomb));
  EXPECT_EQ(m_data.GetRecordCount(), 0);
  // The five-second bound shows the refusal happens without carrying out the expansion.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(XmlDataSet, ValuesExpandingFarBeyondTheTextAreRefused) {
  // 3,000 references to 100 KB: 300 MB of values from a 109 KB text.
  std::string refs;
  for (int i = 0; i < 3000; ++i) refs += "&e;";
  const std::string text = "<!DOCTYPE d [<!ENTITY e '" + std::string(100000, 'x') +
                           "'>]><d><record><column name='n' value='" + refs + "'/></record></d>";
  // The entity here is not nested; only the total of all the expansions is large.
  EXPECT_FALSE(m_data.Load(text));
  EXPECT_EQ(m_data.GetRecordCount(), 0);
}

TEST_F(XmlDataSet, RootWithoutRecordsIsAnEmptyDataSet) {
  // RECORD and records do not match record exactly, so the root holds no records. A root without
  // records loads successfully as an empty set.
  ASSERT_TRUE(Load("<d><RECORD/><records/></d>"));
  EXPECT_EQ(m_data.GetRecordCount(), 0);
}

TEST_F(XmlDataSet, LoadAppendsToWhatIsThere) {
  ASSERT_TRUE(Load("<d><record/></d>"));
  ASSERT_TRUE(Load("<d><record/><record/></d>"));
  // The second Load adds to the first rather than replacing it: 1 + 2 = 3. Use Clear to replace.
  EXPECT_EQ(m_data.GetRecordCount(), 3);
}

TEST_F(XmlDataSet, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  ASSERT_TRUE(Load("<d><record><column name='n' value='김치 收'/></record></d>"));
  m_data.MoveFirst();
  ASSERT_TRUE(m_data.MoveNext());
  // Each Hangul syllable becomes a single '?', not one per byte, while 收, which the code page has,
  // survives.
  EXPECT_EQ(CodePageToUtf8(m_data.GetValue("n")), "?? 收");
}

// A text reads the same whichever reader takes it: held whole, streamed from the code-page text the
// control holds, or streamed from UTF-8 (a file, given five bytes at a time so characters are cut).
// Each passes through the code page, so a character GBK lacks is '?' in a value and makes a name no
// name; one it has stays.
TEST(RecordReader, EveryReaderTakesCharactersOutsideTheCodePageAlike) {
  ASSERT_TRUE(platform::SetCodePage(936));
  const struct {
    const char* what;
    std::string record;  // the inside of the one record
    bool read;
    std::string column;  // "name=value" of its first column
  } cases[] = {
      {"Hangul and an emoji in a value", "<column name='N' value='김치 收😀'/>", true, "N=?? 收?"},
      {"characters GBK has", "<column name='N' value='€ü收'/>", true, "N=€ü收"},
      {"a column name", "<column name='김' value='1'/>", true, "?=1"},
      {"a comment", "<!-- 김치 --><column name='N' value='1'/>", true, "N=1"},
      {"an element name", "<column name='N' value='1'/><김/>", false, ""},
      {"an attribute name", "<column name='N' value='1' 김='x'/>", false, ""},
  };
  for (const auto& c : cases) {
    const std::string utf8 = "<d><record>" + c.record + "</record></d>";
    for (int reader = 0; reader < 3; ++reader) {
      std::string column;
      // Collects the first column of a record as "name=value" in UTF-8. A record with no columns
      // leaves the string empty.
      const auto take = [&](const CRecord& record) {
        if (!record.m_columns.empty())
          column =
              CodePageToUtf8(record.m_columns[0].m_name) + "=" + CodePageToUtf8(record.m_columns[0].m_value);
      };
      bool read = false;
      if (reader == 0) {
        CXMLDataSet data;
        // Reader 0 is the whole-text data set. It gets the code-page text and keeps its records,
        // and the test takes the first one.
        read = data.Load(Utf8ToCodePage(utf8));
        if (read && !data.m_records.empty()) take(*data.m_records.front());
      } else {
        CRecordReader records;
        // Returning true asks the reader to continue with the next record.
        const CRecordReader::Visit visit = [&](std::unique_ptr<CRecord> record, std::size_t) {
          take(*record);
          return true;
        };
        std::size_t at = 0;
        read = (reader == 1 ? records.Read(Utf8ToCodePage(utf8), visit)
                            : records.Read(
                                  [&](char* buffer, int length) {
                                    // The source hands out at most five bytes per call and 0 once
                                    // the text is used up. Five bytes cut the three-byte Han and
                                    // Hangul characters and the four-byte emoji across calls, so
                                    // the reader must join the pieces.
                                    const std::size_t n =
                                        std::min<std::size_t>({5, std::size_t(length), utf8.size() - at});
                                    utf8.copy(buffer, n, at);
                                    at += n;
                                    return static_cast<int>(n);
                                  },
                                  utf8.size(), visit)) == ERecordsRead::kAll;
      }
      const char* names[] = {"whole", "streamed from the code page", "streamed from UTF-8"};
      EXPECT_EQ(read, c.read) << c.what << ", " << names[reader];
      // Only accepted texts are checked for their column; refused ones are judged by the read
      // result alone.
      if (c.read) {
        EXPECT_EQ(column, c.column) << c.what << ", " << names[reader];
      }
    }
  }
}

// The visitor receives each record with its 1-based number. When it returns false, reading stops
// with kStopped. Elements that are not records, such as <skip/>, are passed over without using a
// number.
TEST(RecordReader, ReadsRecordsOneAtATimeFromATextOrASourceAndStopsWhenAsked) {
  ASSERT_TRUE(platform::SetCodePage(936));
  // Each record as "number:value of N[/sub-record values]"; a source that gives three bytes at a time.
  const std::string good =
      "<d><record><column name='N' value='甲'/><subrecord><column name='N' value='x'/></subrecord></record>"
      "<skip/><record><column name='N' value='乙'/></record><record><column name='N' "
      "value='丙'/></record></d>";
  // In the "stopped" case the third record is replaced by broken text. kStopped rather than
  // kFormat shows that the reader never reached it.
  const struct {
    const char* name;
    std::string utf8;
    std::size_t stopAfter;
    ERecordsRead end;
    std::string seen;
  } cases[] = {
      {"all", good, 99, ERecordsRead::kAll, "1:甲/x 2:乙 3:丙 "},
      {"stopped: the rest is not read",
       good.substr(0, good.find("<record><column name='N' value='丙'")) + "<record><bad", 2,
       ERecordsRead::kStopped, "1:甲/x 2:乙 "},
      {"a column without its value",
       "<d><record><column name='N' value='甲'/></record><record><column name='N'/>"
       "</record></d>",
       99, ERecordsRead::kFormat, "1:甲 "},
      {"not well-formed after a record", "<d><record><column name='N' value='甲'/></record><record>", 99,
       ERecordsRead::kFormat, "1:甲 "},
      {"no root", "", 99, ERecordsRead::kFormat, ""},
  };
  for (const auto& c : cases) {
    for (bool fromSource : {false, true}) {
      std::string seen;
      // Every visit adds "number:first value", then "/value" for each subrecord, then one space.
      // For example, the first record gives "1:甲/x ".
      const CRecordReader::Visit visit = [&](std::unique_ptr<CRecord> record, std::size_t number) {
        seen += std::to_string(number) + ":";
        seen += record->m_columns.empty() ? "" : CodePageToUtf8(record->m_columns[0].m_value);
        for (const auto& sub : record->m_subRecords)
          seen += "/" + CodePageToUtf8(sub->m_columns.at(0).m_value);
        seen += " ";
        // With stopAfter 2, record 1 gives 1 < 2 and reading goes on; record 2 gives false and
        // reading stops.
        return number < c.stopAfter;
      };
      CRecordReader reader;
      std::size_t at = 0;
      const ERecordsRead end = fromSource ? reader.Read(
                                                [&](char* buffer, int length) {
                                                  // The source gives three bytes at a time, so tags
                                                  // and characters are split at places that do not
                                                  // line up with the markup.
                                                  const std::size_t n = std::min<std::size_t>(
                                                      {3, std::size_t(length), c.utf8.size() - at});
                                                  c.utf8.copy(buffer, n, at);
                                                  at += n;
                                                  return static_cast<int>(n);
                                                },
                                                c.utf8.size(), visit)
                                          : reader.Read(Utf8ToCodePage(c.utf8), visit);
      EXPECT_EQ(end, c.end) << c.name << (fromSource ? " (source)" : "");
      EXPECT_EQ(seen, c.seen) << c.name << (fromSource ? " (source)" : "");
      // Each visit appends exactly one space and no value contains one, so counting the spaces
      // gives the number of records visited.
      EXPECT_EQ(reader.RecordsRead(), static_cast<std::size_t>(std::count(seen.begin(), seen.end(), ' ')));
    }
  }
}
