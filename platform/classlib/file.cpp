/*
 * Gives disk, memory and buffered files one interface, and reads size-limited input files. Opening
 * reports failure through its return value and an optional exception object, while later
 * operations throw, mostly through ThrowLastError, which reads errno. CAtomicFile writes to a
 * temporary file beside the target, and only Close renames it into place; Abort or destruction
 * before that discards it. Input files are handled apart from the classes, with a status result
 * instead of exceptions.
 */
#include "platform/classlib/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The low two bits choose the access mode and the others are separate flags. modeCreate empties an
// existing file unless modeNoTruncate is also set.
int PosixFlags(UINT openFlags) {
  int flags = O_CLOEXEC;
  switch (openFlags & 0x3) {
    case CFile::modeWrite: flags |= O_WRONLY; break;
    case CFile::modeReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (openFlags & CFile::modeCreate) {
    flags |= O_CREAT;
    if (!(openFlags & CFile::modeNoTruncate)) flags |= O_TRUNC;
  }
  return flags;
}

// Groups errno values into the library's causes; those not listed become generic.
CFileException::Cause CauseOf(int error) {
  switch (error) {
    case ENOENT: return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return CFileException::accessDenied;
    case EMFILE:
    case ENFILE: return CFileException::tooManyOpenFiles;
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR: return CFileException::badPath;
    case ENOSPC:
    case EDQUOT: return CFileException::diskFull;
    default: return CFileException::generic;
  }
}

// "r+b" keeps the contents but needs an existing file, so a request to create without truncating
// fails here when the file is missing. CStdioFile::Open handles that case with a second fopen.
const char* StdioMode(UINT openFlags) {
  const bool create = openFlags & CFile::modeCreate;
  const bool keep = openFlags & CFile::modeNoTruncate;
  switch (openFlags & 0x3) {
    case CFile::modeWrite: return create && !keep ? "wb" : "r+b";
    case CFile::modeReadWrite: return create && !keep ? "w+b" : "r+b";
    default: return "rb";
  }
}

}  // namespace

// ---- CFile ----------------------------------------------------------------

CFile::CFile(const char* path, UINT openFlags) {
  // Open overwrites this placeholder with the real cause when it fails.
  CFileException error(CFileException::none, 0, path);
  if (!Open(path, openFlags, &error)) throw error;
}

// Errors are dropped because a destructor must not throw; call Close first to learn of them.
CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

BOOL CFile::Open(const char* path, UINT openFlags, CFileException* error) {
  // An object can be reused: the file still open is closed first, without reporting errors.
  if (m_fd >= 0) Abort();
  m_path = path;
  m_fd = ::open(path, PosixFlags(openFlags), 0666);
  if (m_fd >= 0) return TRUE;
  if (error) *error = CFileException(CauseOf(errno), errno, m_path);
  return FALSE;
}

void CFile::ThrowLastError(CFileException::Cause cause) const {
  // Saved before other calls can change errno. The caller's cause is used only when errno is 0.
  const int error = errno;
  AfxThrowFileException(error ? CauseOf(error) : cause, error, m_path);
}

// Keeps reading until count bytes have arrived or the file ends, so a short result means the end.
// With 60 bytes left and 100 asked for, one read gives 60, the next 0, and 60 is returned.
UINT CFile::Read(void* buffer, UINT count) {
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      // A signal interrupted the call before any byte was read, so it is simply repeated.
      if (errno == EINTR) continue;
      ThrowLastError(CFileException::hardIO);
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

// The system may take part of a block, so the rest is sent from where it stopped: of 10 bytes, 4
// may go first and then 6. On return the whole block was accepted; otherwise an exception was
// thrown.
void CFile::Write(const void* buffer, UINT count) {
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError(CFileException::hardIO);
    }
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  // A value other than begin or current counts from the end.
  const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(m_fd, offset, whence);
  if (position < 0) ThrowLastError(CFileException::badSeek);
  return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetLength() const {
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) ThrowLastError(CFileException::generic);
  return static_cast<ULONGLONG>(info.st_size);
}

ULONGLONG CFile::GetPosition() const {
  // Moving by 0 from the current place reports the position without changing it.
  const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
  if (position < 0) ThrowLastError(CFileException::badSeek);
  return static_cast<ULONGLONG>(position);
}

void CFile::SetLength(ULONGLONG length) {
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowLastError(CFileException::generic);
}

void CFile::Flush() {
  // EINVAL and EROFS mean that the descriptor does not support syncing, which is not treated as a
  // failed write.
  if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) ThrowLastError(CFileException::hardIO);
}

void CFile::Close() {
  if (m_fd < 0) return;
  const int fd = m_fd;
  // Cleared before closing, so that after an exception the destructor does not close the same
  // number again, which might by then belong to another file.
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowLastError(CFileException::hardIO);
}

void CFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// ---- CMemFile -------------------------------------------------------------

CMemFile::CMemFile(UINT growBytes) : m_growBytes(std::max<UINT>(growBytes, 1)) {}

// Copies the bytes, so the caller's buffer need not outlive the object.
CMemFile::CMemFile(const BYTE* data, size_t size) : m_data(data, data + size), m_size(size), m_growBytes(1024) {}

// There is no path to open, so this fails whatever the arguments.
BOOL CMemFile::Open(const char*, UINT, CFileException* error) {
  if (error) *error = CFileException(CFileException::generic, 0, "memory file");
  return FALSE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  // The position may lie past the end after a Seek; the test then gives 0 instead of letting the
  // unsigned subtraction wrap.
  const size_t n = std::min<size_t>(count, m_position < m_size ? m_size - m_position : 0);
  if (n) std::memcpy(buffer, m_data.data() + m_position, n);
  m_position += n;
  return static_cast<UINT>(n);
}

// m_data.size() is the storage and m_size the file length, so growing here does not change the
// length. The size is rounded up to a multiple of m_growBytes, or the storage doubled if that is
// more: with 4096 bytes held, 5000 needed and steps of 1024, the choice is between 5120 and 8192,
// and 8192 wins. Doubling keeps many small writes from copying the data each time.
void CMemFile::Reserve(size_t size) {
  if (size <= m_data.size()) return;
  const size_t grown = ((size + m_growBytes - 1) / m_growBytes) * m_growBytes;
  m_data.resize(std::max(grown, m_data.size() * 2));
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  Reserve(m_position + count);
  std::memcpy(m_data.data() + m_position, buffer, count);
  m_position += count;
  // Overwriting inside the file leaves the length alone: at position 4 of 10 bytes, writing 3
  // keeps 10, while writing 8 makes it 12.
  m_size = std::max(m_size, m_position);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  const LONGLONG base = from == begin ? 0 : from == current ? static_cast<LONGLONG>(m_position) : static_cast<LONGLONG>(m_size);
  const LONGLONG target = base + offset;
  // A target before the start throws and leaves the position as it was. One past the end is
  // accepted, and storage grows only on a later Write.
  if (target < 0) AfxThrowFileException(CFileException::badSeek, 0, "memory file");
  m_position = static_cast<size_t>(target);
  return m_position;
}

void CMemFile::SetLength(ULONGLONG length) {
  Reserve(static_cast<size_t>(length));
  // The storage may still hold bytes from before the file was shortened, so the added range is set
  // to zero.
  if (length > m_size) std::fill(m_data.begin() + static_cast<long>(m_size), m_data.begin() + static_cast<long>(length), 0);
  m_size = static_cast<size_t>(length);
  m_position = std::min(m_position, m_size);
}

// ---- CStdioFile -----------------------------------------------------------

CStdioFile::CStdioFile(const char* path, UINT openFlags) {
  CFileException error(CFileException::none, 0, path);
  if (!Open(path, openFlags, &error)) throw error;
}

CStdioFile::~CStdioFile() { Abort(); }

BOOL CStdioFile::Open(const char* path, UINT openFlags, CFileException* error) {
  Abort();
  m_path = path;
  m_stream = std::fopen(path, StdioMode(openFlags));
  // Only a missing file leads to the second attempt, so "w+b" does not empty a file that was
  // already there.
  if (!m_stream && (openFlags & modeCreate) && (openFlags & modeNoTruncate) && errno == ENOENT)
    m_stream = std::fopen(path, (openFlags & 0x3) == modeRead ? "rb" : "w+b");
  if (m_stream) return TRUE;
  if (error) *error = CFileException(CauseOf(errno), errno, m_path);
  return FALSE;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  const size_t n = std::fread(buffer, 1, count, m_stream);
  // A short count alone may just be the end of the file; ferror tells a real error apart.
  if (n < count && std::ferror(m_stream)) ThrowLastError(CFileException::hardIO);
  return static_cast<UINT>(n);
}

void CStdioFile::Write(const void* buffer, UINT count) {
  if (std::fwrite(buffer, 1, count, m_stream) != count) ThrowLastError(CFileException::hardIO);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  if (std::fseek(m_stream, offset, whence) != 0) ThrowLastError(CFileException::badSeek);
  return GetPosition();
}

ULONGLONG CStdioFile::GetLength() const {
  // The length is found by moving to the end, so the position is noted and restored afterwards.
  const long here = std::ftell(m_stream);
  std::fseek(m_stream, 0, SEEK_END);
  const long length = std::ftell(m_stream);
  std::fseek(m_stream, here, SEEK_SET);
  return static_cast<ULONGLONG>(std::max(length, 0L));
}

ULONGLONG CStdioFile::GetPosition() const { return static_cast<ULONGLONG>(std::max(std::ftell(m_stream), 0L)); }

// Hands the stream's buffer to the system but does not force it to disk, unlike CFile::Flush.
void CStdioFile::Flush() {
  if (m_stream && std::fflush(m_stream) != 0) ThrowLastError(CFileException::hardIO);
}

void CStdioFile::Close() {
  if (!m_stream) return;
  FILE* stream = m_stream;
  // fclose releases the stream even when it fails, so the pointer is cleared first. A failure
  // matters because buffered bytes are written at this point.
  m_stream = nullptr;
  if (std::fclose(stream) != 0) ThrowLastError(CFileException::hardIO);
}

void CStdioFile::Abort() {
  if (m_stream) std::fclose(m_stream);
  m_stream = nullptr;
}

// Returns lines without their ending: "a\r\n\nb" gives "a", an empty line and "b", then FALSE. A
// last line without a line feed still counts, and FALSE leaves line unchanged.
BOOL CStdioFile::ReadString(CString& line) {
  std::string text;
  int c;
  bool any = false;
  while ((c = std::fgetc(m_stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    text += static_cast<char>(c);
  }
  if (std::ferror(m_stream)) ThrowLastError(CFileException::hardIO);
  if (!any) return FALSE;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  line = CString(std::move(text));
  return TRUE;
}

// Writes neither a line feed nor the terminating zero.
void CStdioFile::WriteString(const char* text) { Write(text, static_cast<UINT>(std::strlen(text))); }

// ---- CAtomicFile ----------------------------------------------------------

namespace {

CString FolderOf(const CString& path) {
  const int slash = path.ReverseFind('/');
  // A bare file name lies in the current folder, which needs a path that open accepts; "/a/b.txt"
  // gives "/a/".
  return slash < 0 ? CString("./") : path.Left(slash + 1);
}

// Makes a rename in the folder durable; a folder that cannot be synced
// (some file systems) leaves the rename as durable as the system makes it.
void SyncFolder(const CString& folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

CAtomicFile::~CAtomicFile() { Abort(); }

// The open flags are ignored: the result is a new, empty file for writing, and the target is not
// touched before Close.
BOOL CAtomicFile::Open(const char* targetPath, UINT, CFileException* error) {
  Abort();
  CString target(targetPath);
  // Through a link the file it names is replaced, and the link stays.
  struct stat info {};
  if (::lstat(target, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(target, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  m_targetPath = target;
  m_path = target;
  const bool exists = ::stat(target, &info) == 0;
  const int slash = target.ReverseFind('/');
  const CString name = target.Mid(slash + 1);
  // A path ending in a slash names no file, and a folder cannot be replaced by renaming a file
  // onto it.
  if (name.IsEmpty() || (exists && S_ISDIR(info.st_mode))) {
    if (error) *error = CFileException(CFileException::badPath, EISDIR, target);
    return FALSE;
  }
  // Shared by the objects of this process, while the process id separates processes. For
  // "/data/a.txt", process 42 and counter 7 the name is "/data/.a.txt.42-7.tmp". It must lie in
  // the target's folder, since rename does not work across file systems.
  static std::atomic<unsigned> counter{0};
  const CString folder = slash < 0 ? CString() : target.Left(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    CString temp;
    temp.Format("%s.%s.%d-%u.tmp", folder.GetString(), name.GetString(), static_cast<int>(::getpid()), counter++);
    // O_EXCL makes the call fail if the name exists, so another file is not overwritten.
    m_fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
      m_tempPath = temp;
      m_written = m_syncStarted = 0;
      // The new file takes over the permission bits of the one it will replace; open alone would
      // apply the process's default mask.
      if (exists) ::fchmod(m_fd, info.st_mode & 07777);
      return TRUE;
    }
    // Only a name already taken is worth another try with the next counter value.
    if (errno != EEXIST) break;
  }
  if (error) *error = CFileException(CauseOf(errno), errno, target);
  return FALSE;
}

void CAtomicFile::Write(const void* buffer, UINT count) {
  constexpr ULONGLONG kSyncStretch = 4u << 20;
  CFile::Write(buffer, count);
  m_written += count;
  // Starts writing to disk after each 4 MiB or more, so that the fsync in Close has less left to
  // do. With blocks of 65536 bytes this happens at every 64th. It does not make the data durable;
  // Close does.
  if (m_written - m_syncStarted >= kSyncStretch) {
    ::sync_file_range(m_fd, static_cast<off_t>(m_syncStarted), static_cast<off_t>(m_written - m_syncStarted),
                      SYNC_FILE_RANGE_WRITE);
    m_syncStarted = m_written;
  }
}

// The order matters: the data is synced, the file closed, the name switched, then the folder
// synced. Renaming before the sync could leave an incomplete file under the target's name after a
// crash. Without an open file, as after Abort or an earlier Close, nothing happens.
void CAtomicFile::Close() {
  if (m_fd < 0) return;
  try {
    CFile::Flush();
    CFile::Close();
  } catch (...) {
    Abort();
    throw;
  }
  if (::rename(m_tempPath, m_targetPath) != 0) {
    // Abort closes and unlinks, which may change errno, so the reason is saved first.
    const int renameError = errno;
    Abort();
    AfxThrowFileException(CauseOf(renameError), renameError, m_targetPath);
  }
  // The temporary name no longer exists, so the Abort in the destructor has nothing to remove.
  m_tempPath.Empty();
  SyncFolder(FolderOf(m_targetPath));
}

// May be called repeatedly; after a successful Close it does nothing.
void CAtomicFile::Abort() {
  CFile::Abort();
  if (!m_tempPath.IsEmpty()) ::unlink(m_tempPath);
  m_tempPath.Empty();
}

// ---- input files ------------------------------------------------------------

namespace {

// The size is also given for a file that is too large, but not for one that is not regular. A file
// of exactly maxBytes is accepted.
InputFileStatus StatusOf(const struct stat& info, ULONGLONG maxBytes, ULONGLONG* size) {
  if (!S_ISREG(info.st_mode)) return InputFileStatus::notRegular;
  if (size) *size = static_cast<ULONGLONG>(info.st_size);
  return static_cast<ULONGLONG>(info.st_size) > maxBytes ? InputFileStatus::tooLarge : InputFileStatus::ok;
}

}  // namespace

InputFileStatus CheckInputFile(const char* path, ULONGLONG maxBytes, ULONGLONG* size) {
  struct stat info {};
  // Every failure of stat counts as missing, a folder without access included.
  if (!path || ::stat(path, &info) != 0) return InputFileStatus::missing;
  return StatusOf(info, maxBytes, size);
}

// Callers must look at both results: a file that passed the check but cannot be opened or read
// gives ok with readFailed set and text empty.
InputFileStatus ReadInputFile(const char* path, ULONGLONG maxBytes, std::string& text, bool* readFailed) {
  text.clear();
  if (readFailed) *readFailed = false;
  // Checked before opening, because opening a device or pipe can itself have effects.
  const InputFileStatus checked = CheckInputFile(path, maxBytes);
  if (checked != InputFileStatus::ok) return checked;
  // Not blocking: a pipe put in the file's place meanwhile is found below
  // instead of being waited on.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (readFailed) *readFailed = true;
    return InputFileStatus::ok;
  }
  struct stat info {};
  // Asked again of the open descriptor, since the path may have come to name another file after
  // the first check.
  InputFileStatus status = ::fstat(fd, &info) == 0 ? StatusOf(info, maxBytes, nullptr) : InputFileStatus::missing;
  if (status == InputFileStatus::ok) {
    std::string read;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (readFailed) *readFailed = true;
        // Part of a file is not handed out; text stays empty after an error.
        read.clear();
        break;
      }
      if (n == 0) break;
      read.append(buffer, static_cast<size_t>(n));
      // A file that grew past the limit since it was checked.
      if (read.size() > maxBytes) {
        status = InputFileStatus::tooLarge;
        read.clear();
        break;
      }
    }
    text = std::move(read);
  }
  ::close(fd);
  return status;
}
