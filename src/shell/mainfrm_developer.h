#pragma once
// What the debug menu opens from libraries above the shell.

#include <functional>

class QWidget;

// Makes the SQL tool window (owned by owner, shown modeless). It works on the
// local system database only. Until one is registered "SQL Viewer" opens nothing.
using asqlqueryformfactory = std::function<QWidget*(QWidget* owner)>;
void registersqlqueryform(asqlqueryformfactory factory);
asqlqueryformfactory sqlqueryformfactory();
