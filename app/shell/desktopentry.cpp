/*
 * Builds the text of a desktop entry and of a MIME package and installs both, with the program's
 * icon, under the user's data folder. Each file goes through WriteIfChanged, which leaves an equal
 * file untouched, so a repeated call with the same program path and icon writes nothing and starts
 * no tool. Entry and package take the MIME type from the same constant, which is what ties project
 * files to the program.
 */
#include "app/shell/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/shell/resource.h"
#include "platform/ui/resources.h"

namespace {

// One argument of an Exec key: quoted, with the characters the desktop
// entry format reserves inside quotes escaped.
QString QuoteExecArgument(const QString& argument) {
  // For example /opt/a$b/50%/velq becomes "/opt/a\$b/50%%/velq", quotes included.
  QString quoted;
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // A literal percent sign is written twice in an Exec key.
  quoted.replace('%', "%%");
  return '"' + quoted + '"';
}

// TRUE when the file now holds bytes; *changed tells whether it was written.
bool WriteIfChanged(const QString& path, const QByteArray& bytes, bool* changed) {
  QFile existing(path);
  // A missing or unreadable file counts as different and goes on to be written.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return true;
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile puts the new content in place only at commit, so a failed or short write leaves the
  // old file as it was. A folder that mkpath could not make shows up as a failed open.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return false;
  *changed = true;
  return true;
}

// The tool runs detached: nobody waits for it or learns its result, and a tool that is not
// installed is passed over.
void RunIfInstalled(const char* tool, const QString& folder) {
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  if (!program.isEmpty()) QProcess::startDetached(program, {folder});
}

}  // namespace

CString MakeDesktopEntry(const CString& programPath) {
  const QString exec = QuoteExecArgument(QString::fromUtf8(programPath.GetString()));
  // One arg call fills both places at once, so a percent sign followed by a digit in the program
  // path is not taken for a placeholder. The %f is no placeholder for arg and stays for the
  // desktop.
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Version=1.0\n"
                            "Name=VELQ3\n"
                            "GenericName=Trim material identification\n"
                            "GenericName[ja]=吸遮音材パラメーター同定\n"
                            "Comment=Identifies the acoustic parameters of trim materials by SEA\n"
                            "Comment[ja]=SEA による吸遮音材の音響パラメーター同定\n"
                            "Exec=%1 %f\n"
                            "Icon=velq3\n"
                            "Terminal=false\n"
                            "MimeType=%2;\n"
                            "Categories=Science;Engineering;\n")
                            .arg(exec, QString::fromLatin1(kProjectMimeType));
  return CString(entry.toStdString());
}

CString MakeMimePackage() {
  return CString::Formatted(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"%s\">\n"
      "    <comment>VELQ project</comment>\n"
      "    <comment xml:lang=\"ja\">VELQ プロジェクト</comment>\n"
      "    <icon name=\"velq3\"/>\n"
      "    <glob pattern=\"*.vlq\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n",
      kProjectMimeType);
}

BOOL RegisterDesktopIntegration(const CString& programPath) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty() || programPath.IsEmpty()) return FALSE;
  // These must start as false, because WriteIfChanged only ever sets them to true.
  bool entryChanged = false, mimeChanged = false, iconChanged = false;
  bool ok = WriteIfChanged(data + "/applications/velq3.desktop", QByteArray(MakeDesktopEntry(programPath).GetString()),
                           &entryChanged);
  // ok stands last in the expression so that this file is written even when the one before failed.
  ok = WriteIfChanged(data + "/mime/packages/velq3.xml", QByteArray(MakeMimePackage().GetString()), &mimeChanged) && ok;
  QFile icon(ResourcePath("icons", IDR_MAINFRAME, "svg"));
  if (icon.open(QIODevice::ReadOnly))
    ok = WriteIfChanged(data + "/icons/hicolor/scalable/apps/velq3.svg", icon.readAll(), &iconChanged) && ok;
  // The tools read the files just written, so they run after all the writes. This one takes the
  // mime folder, not its packages subfolder.
  if (mimeChanged) RunIfInstalled("update-mime-database", data + "/mime");
  if (entryChanged) RunIfInstalled("update-desktop-database", data + "/applications");
  return ok ? TRUE : FALSE;
}
