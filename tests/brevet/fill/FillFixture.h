/*
 * Gives each fill test code page 936 and loads its template and data from UTF-8 text into m_layout
 * and m_data, each wrapped in a fixed outer skeleton and converted into that code page first.
 * FieldLabel builds the field-text labels the tests place in templates, and Text turns a resulting
 * label's text back into UTF-8 for comparison.
 */
#pragma once
// Templates and data sets for the fill tests, written in UTF-8 and held in GBK.

#include <gtest/gtest.h>

#include <string>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

class FillFixture : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::SetCodePage(936)); }

  // labels: <L>...</L> elements; other: further sections.
  void LoadTemplate(const std::string& labels, const std::string& other = "") {
    // Every template gets width 1050. The optional extra sections go between LAYOUT and
    // LAYOUT_LABEL.
    ASSERT_TRUE(m_layout.Load(platform::Utf8ToCodePage("<T><LAYOUT><WIDTH>1050</WIDTH></LAYOUT>" + other +
                                                       "<LAYOUT_LABEL>" + labels + "</LAYOUT_LABEL></T>")));
  }
  void LoadData(const std::string& records) {
    ASSERT_TRUE(m_data.Load(platform::Utf8ToCodePage("<d>" + records + "</d>")));
  }
  // A label in the field-text style at the given position. With no WIDTH or HEIGHT, those are left
  // to the template's defaults.
  static std::string FieldLabel(const std::string& text, int left = 0, int top = 0) {
    return "<L><STYLE>字段文本</STYLE><TEXT>" + text + "</TEXT><LEFT>" + std::to_string(left) +
           "</LEFT><TOP>" + std::to_string(top) + "</TOP></L>";
  }
  static std::string Text(const CLayoutLabel& label) { return platform::CodePageToUtf8(label.m_text); }

  CLayout m_layout;
  CXMLDataSet m_data;
};
