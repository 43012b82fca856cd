#pragma once
// What the tests of the run windows share: the language library in use and
// the folder the windows' pictures are saved in to be looked at.
#include <QWidget>
#include <string>

namespace shellrun {

// Loads the language library (9 English, 17 Japanese) and keeps it current.
void UseLanguage(int languageId);
// The folder of the pictures (made when missing).
std::string PictureFolder();
// Lays the window out, paints it offscreen and saves it as a PNG.
bool SavePicture(QWidget* window, const std::string& file);

}  // namespace shellrun
