#include "foundation/editInterceptor.h"

void TEdit::DoSetTextHint(const QString& text)
{
    // The placeholder of a line edit shows while focused as long as it is empty.
    setPlaceholderText(text);
}
