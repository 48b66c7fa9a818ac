#pragma once
// The one place that answers where each kind of file lives. Each kind goes where a
// Linux user looks for it, keeping the program's own file and sub-folder names:
//   settings ("Vidadev Oruz.ini", "FormSettings.ini")  $XDG_CONFIG_HOME/Vidadev Oruz/
//   fault log ("Errors/")                               $XDG_STATE_HOME/Vidadev Oruz/
//   default data folder (maps, positions, video, ...)   $XDG_DATA_HOME/Vidadev Oruz/
//   scratch and temporary files                         $XDG_CACHE_HOME/Vidadev Oruz/
//   machine id ("Velmora/VELMORAMACHINE.ID")            $XDG_DATA_HOME/
//   pipes and lock files                                $XDG_RUNTIME_DIR (else the cache folder)
// Tests point all of them at a temporary root with setRoot(). Paths use "/" and
// carry no trailing separator.

#include <QString>

namespace vo::paths {

inline constexpr const char* kAppFolder = "Vidadev Oruz";

QString configDir();   // settings files
QString stateDir();    // fault log lives in stateDir() + "/Errors"
QString dataDir();     // default data folder
QString cacheDir();    // scratch files
QString dataHome();    // XDG data home itself (machine id folder "Velmora" lives here)
QString runtimeDir();  // named pipes, lock files

// Redirect every folder under root (root/config, root/state, root/data, root/cache,
// root/runtime); an empty root returns to the user's XDG folders.
void setRoot(const QString& root);
QString root();

// Creates the folder (and its parents) when missing; false when it cannot.
bool ensureDir(const QString& path);

// As ensureDir, but every folder it makes is the owner's alone (0700), whatever
// the umask: positions, faults and video of the fleet are not for other users
// of the machine. With tighten, a folder that is already there is made 0700
// too (only for the program's own folders, never for one the operator chose).
bool ensurePrivateDir(const QString& path, bool tighten = false);

} // namespace vo::paths
