#!/usr/bin/env python3
"""Writes the sample SysOp screens into samples/ (or the folder given).

The board shows these display files as they are: lines end CR LF, a byte
0x80 + n selects colour n, PC (CP437) line drawing is sent unchanged, and a
line takes at most 79 columns. Every screen but the bulletins fits one page
of 23 lines. Edit the texts here and run the script again.
"""
import os
import sys

WIDTH = 79
BOX = 78  # outer width of the boxes


def c(n):
    """Colour code for PC colour n."""
    return bytes([0x80 + n])


BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)

# CP437 line drawing
TL, TR, BL, BR, H2, V2 = 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA
ML, MR, H1 = 0xC7, 0xB6, 0xC4
STAR, DOT = 0xFE, 0xFA  # a small square and a small dot


def visible(line):
    return sum(1 for b in line if not 0x80 <= b <= 0x8F)


def text(colour, s):
    return c(colour) + s.encode("ascii")


def rule(left, fill, right, colour=LBLUE):
    return c(colour) + bytes([left]) + bytes([fill]) * (BOX - 2) + bytes([right])


def row(content=b"", frame=LBLUE, centre=False):
    """A box row: the frame, the content padded to the inside, the frame."""
    inner = BOX - 2
    pad = inner - visible(content)
    if pad < 0:
        raise ValueError("box row too wide: %r" % content)
    left = pad // 2 if centre else 0
    return (c(frame) + bytes([V2]) + b" " * left + content + b" " * (pad - left)
            + c(frame) + bytes([V2]))


def box(rows, frame=LBLUE, centre=False):
    return ([rule(TL, H2, TR, frame)] + [row(r, frame, centre) for r in rows]
            + [rule(BL, H2, BR, frame)])


def starfield(seed, colour=DARK):
    """A line of scattered stars across the screen."""
    out = bytearray()
    for i in range(WIDTH - 1):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(DOT if seed % 9 == 0 else (ord("*") if seed % 31 == 0 else ord(" ")))
    return c(colour) + bytes(out).rstrip()


def prefile():
    return [
        starfield(7),
        *box([
            text(YELLOW, "Q U A S A R F A L L   B B S"),
            text(LCYAN, "a one-line board for the star pilots of the Vrexian frontier"),
        ], centre=True),
        starfield(11),
        b"",
        text(WHITE, "  You are connected. Lines run at 300, 1200 or 2400 bps, 8 bits, no parity."),
        b"",
        text(LCYAN, "  Next the board asks whether your terminal shows ANSI colour."),
        text(LCYAN, "  Answer Y if it does: the screens and the game come in full colour."),
        text(LCYAN, "  Answer N for plain text; everything works the same way."),
        b"",
        c(DARK) + bytes([H1]) * WIDTH,
    ]


def welcome():
    return [
        *box([
            b"",
            text(YELLOW, "Welcome aboard, pilot!"),
            b"",
            text(WHITE, "This is the home port of ") + text(LCYAN, "Quasarfall") + text(WHITE, ", where traders"),
            text(WHITE, "and fighters try their luck against the Vrexian fleet."),
            b"",
        ], centre=True),
        b"",
        text(LGREEN, "  ") + bytes([STAR]) + text(LGREEN, " Play Quasarfall and climb the Top Ten rankings."),
        text(LGREEN, "  ") + bytes([STAR]) + text(LGREEN, " Read the Galactic newspaper: yesterday's battles, today's heroes."),
        text(LGREEN, "  ") + bytes([STAR]) + text(LGREEN, " Trade messages with other pilots and leave a word for the SysOp."),
        b"",
        text(WHITE, "  Log on with your first and last name. A caller new to the board"),
        text(WHITE, "  registers right after, with a password of his own choosing."),
        b"",
        c(DARK) + bytes([H1]) * WIDTH,
    ]


def bulletin():
    lines = [
        *box([text(YELLOW, "B U L L E T I N S")], centre=True),
        b"",
        text(LCYAN, "  1. How to play Quasarfall"),
        c(BLUE) + b"  " + bytes([H1]) * 27,
        text(WHITE, "  Choose P at the menu to beam aboard your ship. Each patrol gives you a"),
        text(WHITE, "  few jumps through the sectors. Starports buy and sell quasar crystals:"),
        text(WHITE, "  buy them cheap, sell them dear. Vrexian raiders and cruisers attack"),
        text(WHITE, "  without warning; every one you destroy pays a bounty and 250 points."),
        text(WHITE, "  Torpedoes hit hard but you carry only three. Dock to repair your hull."),
        text(GREY, "  Mind the clock: the patrol ends when your game time is up."),
        b"",
        text(LCYAN, "  2. The Top Ten and the newspaper"),
        c(BLUE) + b"  " + bytes([H1]) * 33,
        text(WHITE, "  Once a day the board runs the game's maintenance. It ranks the pilots"),
        text(WHITE, "  (key T) and prints the Galactic newspaper (key N) with everything that"),
        text(WHITE, "  happened out there since the last edition."),
        b"",
        text(LCYAN, "  3. Messages and comments"),
        c(BLUE) + b"  " + bytes([H1]) * 25,
        text(WHITE, "  R reads the message base and E enters a message for everyone or for"),
        text(WHITE, "  one pilot. C leaves a comment only the SysOp reads. ! pages the SysOp;"),
        text(WHITE, "  if he is at the console he may break in for a chat."),
        b"",
        text(LCYAN, "  4. House rules"),
        c(BLUE) + b"  " + bytes([H1]) * 15,
        text(WHITE, "  One account a caller. Keep the messages friendly. Hang up with O so"),
        text(WHITE, "  the line is free for the next pilot; there is only one line."),
        b"",
        *box([
            text(LGREEN, "Clear skies, and may your cargo hold be full of crystals."),
            text(GREY, "- the SysOp"),
        ], frame=BLUE, centre=True),
    ]
    return lines


def goodbye():
    return [
        starfield(23),
        *box([
            text(YELLOW, "Clear skies, pilot!"),
            b"",
            text(WHITE, "Thank you for calling the Quasarfall board."),
            text(WHITE, "Your score and your messages are safe in port until you return."),
            b"",
            text(LCYAN, "The Vrexians never sleep. Call again soon!"),
        ], centre=True),
        starfield(29),
    ]


def emergency():
    return [
        *box([
            text(LRED, "!  E M E R G E N C Y   L O G - O F F  !"),
        ], frame=RED, centre=True),
        b"",
        text(WHITE, "  The SysOp has to close this call now. We are sorry for the interruption."),
        text(WHITE, "  Nothing you did caused it, and nothing of yours is lost: your messages,"),
        text(WHITE, "  comments and game scores are all on file."),
        b"",
        text(YELLOW, "  Please call again in a little while."),
        b"",
        c(RED) + bytes([H1]) * WIDTH,
    ]


SCREENS = {
    "PREFILE.QFD": prefile,
    "WELCOME.QFD": welcome,
    "BULLETIN.QFD": bulletin,
    "GOODBYE.QFD": goodbye,
    "EMERGNCY.QFD": emergency,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, make in SCREENS.items():
        lines = make()
        for line in lines:
            if visible(line) > WIDTH:
                raise ValueError("%s: line too wide: %r" % (name, line))
            if any(b < 0x20 or b == 0x7F or b == 0x1A for b in line):
                raise ValueError("%s: control byte in %r" % (name, line))
        if name != "BULLETIN.QFD" and len(lines) >= 23:
            raise ValueError("%s: more than one page" % name)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))


if __name__ == "__main__":
    main()
