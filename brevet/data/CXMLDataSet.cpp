#include "brevet/data/CXMLDataSet.h"

#include "platform/codepage/MessageService.h"
#include "platform/xml/XmlDocument.h"

using platform::CXmlNode;

CXMLDataSet::CXMLDataSet() = default;

CXMLDataSet::~CXMLDataSet() = default;

bool CXMLDataSet::Load(std::string_view text) {
    platform::CXmlDocument document;
    std::int32_t failure = 0;
    if (!document.Create(failure)) {
        platform::ShowMessage(platform::FailureCodeText(failure));
        return false;
    }
    if (!document.LoadXml(text)) return false;
    for (CXmlNode child = document.DocumentElement().FirstChild(); child; child = child.NextSibling()) {
        if (child.NameIs("record") && !ReadRecord(child, nullptr)) return false;
    }
    // The tree goes with document here, before the caller fills from the records.
    return true;
}

bool CXMLDataSet::ReadRecord(const CXmlNode& element, CRecord* parent) {
    auto record = std::make_unique<CRecord>();
    for (CXmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
        if (child.NameIs("column")) {
            if (!ReadColumn(child, *record)) return false;
        } else if (child.NameIs("subrecord")) {
            if (!ReadRecord(child, record.get())) return false;
        }
    }
    if (parent != nullptr) {
        parent->m_subRecords.push_back(std::move(record));
    } else {
        AddRecord(std::move(record));
    }
    return true;
}

bool CXMLDataSet::ReadColumn(const CXmlNode& element, CRecord& record) {
    std::string name;
    std::string value;
    if (!element.GetAttribute("name", name) || !element.GetAttribute("value", value)) return false;
    record.AddColumn(std::move(name), std::move(value));
    return true;
}
