#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tw {
namespace {

// The generic locations, so the folder is "tarnwick" whatever application
// and organisation names Qt was given. A relative XDG_*_HOME is to be
// ignored, which Qt 6.4 does not do.
std::string ourFolderIn(QStandardPaths::StandardLocation where, const char* underHome) {
  QString base = QStandardPaths::writableLocation(where);
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + underHome;
  return QFile::encodeName(QDir::cleanPath(base) + "/tarnwick").toStdString();
}

}  // namespace

std::string userConfigFolder() { return ourFolderIn(QStandardPaths::GenericConfigLocation, "/.config"); }
std::string userDataFolder() { return ourFolderIn(QStandardPaths::GenericDataLocation, "/.local/share"); }
// Qt 6.4 has no state location yet.
std::string userStateFolder() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.local/state";
  return QFile::encodeName(QDir::cleanPath(base) + "/tarnwick").toStdString();
}

}  // namespace tw
