#include "app/message_pump_win.h"

#include <windows.h>

void pumpPendingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void pauseWithMessages(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    pumpMessagesWhile([&] { return std::chrono::steady_clock::now() < end; });
}
