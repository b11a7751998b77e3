// Grabbing and releasing the port from the window.
#include "main_window/tform1.h"

void TForm1::FormCreate(TObject *)
{
    m_panel->start();
}

void TForm1::Button1Click(TObject *)
{
    m_panel->release();
}

void TForm1::Button8Click(TObject *)
{
    m_panel->grab();
}
