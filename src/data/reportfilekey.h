#pragma once
// The report file key: four hexadecimal digits shared with the service that
// writes report packages (it scrambles their spreadsheet and CSV files), the
// setting "ReportFileKey" of section "Installation", read with the options.

#include <QString>

#include <cstdint>

// The value a new installation starts with (the service's own).
QString defaultreportfilekey();
// The setting as read.
QString reportfilekeysetting();
void setreportfilekeysetting(const QString& value);
// The key as a number; the default's when the setting is not four hexadecimal digits.
std::uint16_t reportfilekey();
