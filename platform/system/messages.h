#pragma once
// Message boxes and the program's texts.
//
// Every message box goes through one sink. The application installs a sink
// that shows the box on its window thread; tests install one that answers.
// Without a sink the text goes to the standard error stream and the box
// answers with its default button.
#include <functional>
#include <map>
#include <vector>

#include "platform/classlib/cstring.h"

enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  CString text;
  UINT type;
  UINT textId;  // 0 for a literal text
};

using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Installs the sink; returns the one it replaces.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = 0);
// A box of text id textId whose text the caller formatted from it.
int AfxMessageBoxFormatted(UINT textId, const CString& text, UINT type = MB_OK);

// The answer a box of that type gives when nobody can answer it.
int DefaultMessageBoxAnswer(UINT type);

// Keeps every message box asked for on the calling thread while it lives
// (every collector of the thread gets each one), before the sink shows it:
// what a call or a worker had to say, for whoever asked it to work.
class CMessageCollector {
 public:
  CMessageCollector();
  ~CMessageCollector();
  CMessageCollector(const CMessageCollector&) = delete;
  CMessageCollector& operator=(const CMessageCollector&) = delete;

  const std::vector<MessageBoxRequest>& Messages() const { return m_messages; }

 private:
  friend struct MessageCollectors;
  std::vector<MessageBoxRequest> m_messages;
};

// Texts by numeric id, filled by the language library.
class CTextTable {
 public:
  static void Set(UINT id, const CString& text);
  static void Clear();
  // Puts texts in place of the whole table in one step.
  static void Replace(const std::map<UINT, CString>& texts);
  // The text, or FALSE when the id is unknown.
  static BOOL Find(UINT id, CString& text);
};

// The text of id; "#id" when the language library has none, so that a
// missing text is visible rather than empty.
CString LoadText(UINT id);

// The text of id with %1 (and %2) replaced by the arguments.
void AfxFormatString1(CString& out, UINT id, const char* arg1);
void AfxFormatString2(CString& out, UINT id, const char* arg1, const char* arg2);
