// The status monitor as the window shows it: every chunk in Memo2, green or
// red for channel 12, and its state in Edit1, where the operator may also
// type one.
#include "main_window/tform1.h"

#include "toolkit/colors.h"

void TForm1::CommPortDriver1ReceiveData(TObject *, const char *DataPtr, uint32_t DataSize)
{
    m_panel->receive(DataPtr, DataSize);
}

QString TForm1::showChunk(const QString &text)
{
    Memo2->SetText(text);
    // A report counts only on line 2 as the box shows it, wraps included.
    return Memo2->Line(1);
}

void TForm1::showChannel12(bool on)
{
    Memo2->SetColor(on ? clGreen : clRed);
}

void TForm1::statusChanged()
{
    if (Edit1->Text() != m_panel->status())
        showInField(Edit1, m_panel->status());
}

void TForm1::Edit1Change(TObject *)
{
    // What the operator types is followed as a report's text is.
    if (!m_showingPanel)
        m_panel->statusTyped(Edit1->Text());
}

void TForm1::logLineAdded(const QString &line)
{
    Memo1->LinesAdd(line);
}
