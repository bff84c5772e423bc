#pragma once
// A template open in the designer: its file, its text, the template the reader makes of that text,
// and the edits with their undo history. Every edit changes the text in place and reads the
// template again from it, so what the designer shows is always what the file will hold.

#include <memory>
#include <string>
#include <vector>

#include "brevet/template/CLayout.h"
#include "tools/designer/TemplateText.h"

class CDesignDocument {
 public:
  CDesignDocument();
  ~CDesignDocument();

  // Reads and decodes the file, then reads the template from it. False with error (UTF-8) when
  // the file cannot be read, does not decode or is no template.
  bool Open(const std::string& path, std::string& error);

  const std::string& Path() const { return m_path; }
  const CLayout& Layout() const { return *m_layout; }
  const CTemplateText& Text() const { return m_text; }
  // The text as the control takes it (code page).
  std::string CodePageText() const;
  int LabelCount() const { return static_cast<int>(m_layout->m_page->m_labels.size()); }
  const CLayoutLabel& Label(int index) const {
    return *m_layout->m_page->m_labels[static_cast<std::size_t>(index)];
  }
  // A label is editable when its node in the text is an element (a comment among the labels, say,
  // gives the reader a label that has no items to change) and the text's labels agree with the
  // template's.
  bool IsEditable(int index) const;
  // Why nothing can be edited (UTF-8), or empty.
  const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

  // Edits; each is one step of the undo history, and none when it changes nothing. Code-page texts
  // in the labels, as the template holds them. False when nothing changed.
  bool SetLabels(const std::vector<std::pair<int, CLayoutLabel>>& labels);
  bool SetLabel(int index, const CLayoutLabel& label) { return SetLabels({{index, label}}); }
  // Adds labels after the last one, each written like the label style (or like the last label when
  // style is -1). Returns the index of the first new label, or -1.
  int AddLabels(const std::vector<CLayoutLabel>& labels, int style = -1);
  bool DeleteLabels(std::vector<int> indices);
  bool SetPageSettings(const CPageSettings& settings);
  // The template's font sets or parameters as rows: each with the index of the one it was (its
  // items changed where they differ) or -1 for a new one (written like the last one). Those that
  // no row names are removed.
  bool SetFontSets(const std::vector<std::pair<int, CFontSet>>& rows);
  bool SetParameters(const std::vector<std::pair<int, CParameter>>& rows);

  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  bool Undo();
  bool Redo();
  bool IsModified() const { return m_text.Utf8() != m_savedText; }

  enum class ESave { kSaved, kChangedOnDisk, kFailed };
  // Writes the text to path (the file opened when empty). A file that has changed on disk since it
  // was opened or last saved is left alone (kChangedOnDisk) unless overwrite is set.
  ESave Save(std::string& error, bool overwrite = false, const std::string& path = {});

 private:
  bool Reload(std::string& error);
  // Runs an edit of the text as one undo step; false (and no step) when the text did not change
  // or the result cannot be read as a template.
  template <class Edit>
  bool Change(Edit&& edit);
  std::vector<int> LabelNodes() const;
  using CItemValues = std::vector<std::pair<std::string, std::string>>;
  // The rows of one kind of section item ("FONTSETS" of "FONTSET", say): current holds the
  // items' values as they are, defaults those of a new item.
  bool EditSectionItems(const char* section, const char* element, const std::vector<CItemValues>& current,
                        const std::vector<std::pair<int, CItemValues>>& rows, const CItemValues& defaults);

  std::string m_path;
  std::string m_diskBytes;  // the file as the designer last read or wrote it
  CTemplateText m_text;
  std::unique_ptr<CLayout> m_layout;
  std::string m_savedText;
  std::vector<std::string> m_undo, m_redo;
  std::string m_readOnlyReason;
};

// The items in the template's words, their values as the text writes them (UTF-8).
std::vector<std::pair<std::string, std::string>> LabelItems(const CLayoutLabel& label);
std::vector<std::pair<std::string, std::string>> FontSetItems(const CFontSet& fontSet);
std::vector<std::pair<std::string, std::string>> ParameterItems(const CParameter& parameter);
