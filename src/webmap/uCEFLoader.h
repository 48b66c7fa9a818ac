#pragma once
// The browser runtime: the page scheme, the one profile of the browser pool and
// the page folder its scheme serves. Made once, on the main thread, before the
// first browser.

#include <QString>
#include <QStringList>

class QWebEngineProfile;

// The scheme under which the map page runs: "vomap://page/".
inline constexpr const char* webmapscheme = "vomap";

// Registers the page scheme and makes the pool's profile (storage in the cache
// folder). A second call changes nothing. Must run before any web engine object
// is made.
void CreateGlobalCEFApp();
// True once the runtime is made (by CreateGlobalCEFApp).
bool GlobalCEFAppCreated();
// The pool's profile; makes it (through CreateGlobalCEFApp) when needed.
QWebEngineProfile* GlobalCEFProfile();
// The folder whose files the page scheme serves (trailing "/" optional).
void setmappagefolder(const QString& folder);
QString mappagefolder();

// The page files kept in the program, as resource paths (":/webmap/page/...");
// the names relative to the page folder are what follows ":/webmap/page/".
QStringList webmappageresources();
