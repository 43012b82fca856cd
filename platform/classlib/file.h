#pragma once
// Files: a disk file, a growable memory file and a text-line file.
#include <cstdio>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/object.h"

class CFile : public CObject {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens the file; throws CFileException on failure.
  CFile(const char* path, UINT openFlags);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens the file; on failure fills *error (when given) and returns FALSE.
  virtual BOOL Open(const char* path, UINT openFlags, CFileException* error = nullptr);
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  virtual void SetLength(ULONGLONG length);
  virtual void Flush();
  virtual void Close();
  // Closes without reporting errors.
  virtual void Abort();

  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  const CString& GetFilePath() const { return m_path; }
  bool IsOpen() const { return m_fd >= 0; }

 protected:
  [[noreturn]] void ThrowLastError(CFileException::Cause cause) const;

  int m_fd = -1;
  CString m_path;
};

// A new version of a file, written under a temporary name beside the target
// (in the same folder, so that the rename stays on one file system). Close
// flushes the data to the disk and renames the temporary file over the
// target, so that the target is always either the whole old file or the
// whole new one. Abort, a failed Close and destruction without Close remove
// the temporary file and leave the target as it was. A target that is a
// link is replaced through the link; an existing target's permissions are
// kept.
class CAtomicFile : public CFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile() override;

  // Creates the temporary file for the target path; openFlags are ignored
  // (the file is always new and written). Errors name the target.
  BOOL Open(const char* targetPath, UINT openFlags, CFileException* error = nullptr) override;
  // Writes, and starts the disk writing of every full stretch at once, so
  // that Close waits for little.
  void Write(const void* buffer, UINT count) override;
  // Puts the new file in the target's place; throws CFileException.
  void Close() override;
  void Abort() override;

  const CString& GetTargetPath() const { return m_targetPath; }

 private:
  CString m_targetPath;
  CString m_tempPath;
  ULONGLONG m_written = 0;
  ULONGLONG m_syncStarted = 0;
};

// A file in memory that grows as it is written.
class CMemFile : public CFile {
 public:
  explicit CMemFile(UINT growBytes = 1024);
  // A file holding a copy of the given bytes, positioned at the start.
  CMemFile(const BYTE* data, size_t size);

  BOOL Open(const char* path, UINT openFlags, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetLength() const override { return m_size; }
  ULONGLONG GetPosition() const override { return m_position; }
  void SetLength(ULONGLONG length) override;
  void Flush() override {}
  void Close() override {}
  void Abort() override {}

  const BYTE* GetData() const { return m_data.data(); }
  std::vector<BYTE> Contents() const { return std::vector<BYTE>(m_data.begin(), m_data.begin() + static_cast<long>(m_size)); }

 private:
  void Reserve(size_t size);

  std::vector<BYTE> m_data;
  size_t m_size = 0;
  size_t m_position = 0;
  UINT m_growBytes;
};

// A text file read and written line by line. Reading strips the line end
// (LF, and a CR before it).
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  CStdioFile(const char* path, UINT openFlags);
  ~CStdioFile() override;

  BOOL Open(const char* path, UINT openFlags, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetLength() const override;
  ULONGLONG GetPosition() const override;
  void Flush() override;
  void Close() override;
  void Abort() override;

  // Reads the next line; FALSE at the end of the file.
  BOOL ReadString(CString& line);
  void WriteString(const char* text);

 private:
  FILE* m_stream = nullptr;
};

// A file that another program's data is read from (a model, a project, a
// workbook) must be a regular file of a bounded size: a pipe or a device
// would keep its reader waiting or reading for ever, and a file far larger
// than its format holds would fill the reader's memory.
enum class InputFileStatus { ok, missing, notRegular, tooLarge };
// Checks path (links followed) without opening it; *size (when given) gets
// the file's size.
InputFileStatus CheckInputFile(const char* path, ULONGLONG maxBytes, ULONGLONG* size = nullptr);
// Reads the whole of a regular file of at most maxBytes. The file is opened
// without waiting (a pipe is never waited on), checked again once open, and
// never read beyond maxBytes. Anything else leaves text empty and gives the
// reason; a file that is fine but could not be opened or read gives ok with
// *readFailed set.
InputFileStatus ReadInputFile(const char* path, ULONGLONG maxBytes, std::string& text, bool* readFailed = nullptr);
