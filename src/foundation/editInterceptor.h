#pragma once
// The single-line edit with a cue banner that stays visible while the edit
// has the focus (until text is typed).

#include <QLineEdit>

class TEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    void DoSetTextHint(const QString& text);
};
