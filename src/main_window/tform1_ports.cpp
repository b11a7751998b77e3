// Grabbing and releasing the port from the window.
#include "main_window/tform1.h"

#include "device_link/port_sequences.h"

void TForm1::FormCreate(TObject *)
{
    GrabPort(*CommPortDriver1, *this);
}

void TForm1::Button1Click(TObject *)
{
    ReleasePort(*CommPortDriver1, *this);
}

void TForm1::Button8Click(TObject *)
{
    GrabPort(*CommPortDriver1, *this);
    // After a grab each blink timer's next tick switches its channel on.
    Timer1Phase = 0;
    Timer2Phase = 0;
}

void TForm1::CommPortDriver1PortLost(TObject *)
{
    LogPortLost(*CommPortDriver1, *this);
}
