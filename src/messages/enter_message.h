// Entering a message with the line editor.
#pragma once

void EnterMessage();
