#!/usr/bin/env python3
"""Helper that drew the first versions of the picture grids in this folder.

The grids (hall0.txt to hall3.txt, icon.txt) are the source of the pictures: edit them by hand
freely. This script only composes a scene from simple shapes and small sprites and writes the
grids; run it again only if you mean to start from its drawing.

  assets/draw_pictures.py            writes the grids next to this script
  assets/draw_pictures.py --preview DIR
                                     renders the grids as PNGs into DIR: the hall as the launcher
                                     shows it (150 x 180 in its gold box, on black) and enlarged,
                                     the icon enlarged
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

EGA = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255),
]

BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LGREY = range(8)
DGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)


class Canvas:
    def __init__(self, w, h, fill=BLACK):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h and c is not None:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0..x1, y0..y1 inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, y0, x, y1, c)

    def sprite(self, x0, y0, rows, legend=None):
        """Stamps rows of characters: '.' is transparent, hex digits are colours, other characters
        go through legend."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == '.' or ch == ' ':
                    continue
                c = legend[ch] if legend and ch in legend else int(ch, 16)
                self.set(x0 + dx, y0 + dy, c)

    def grid_text(self):
        return ''.join(''.join('%x' % c for c in row) + '\n' for row in self.px)


# ---------------------------------------------------------------------------------------------
# The hall

def stone_wall(cv, x0, y0, x1, y1, face, mortar, light, course=4, stone=8, offset=0, dark=None, lit_left=True):
    """A wall of stones in courses: each stone has a lit top-left edge, a face and mortar joints."""
    for y in range(y0, y1 + 1):
        row = (y - y0 + offset) // course
        in_course = (y - y0 + offset) % course
        shift = (stone // 2) * (row % 2)
        for x in range(x0, x1 + 1):
            col = (x - x0 + shift) % stone
            if in_course == course - 1 or col == stone - 1:
                c = mortar
            elif in_course == 0 or (lit_left and col == 0):
                c = light
            else:
                c = face
                # a few darker pits so the stone does not read as flat plaster
                if dark is not None and ((x * 7 + y * 13 + row * 5) % 23) == 0:
                    c = dark
            cv.set(x, y, c)


def draw_sword(cv, tx, ty, dx, blade, guard=3, grip=2, outline=BLACK):
    """A sword on a diagonal: point at (tx, ty), running down and to the side dx (+1 or -1)."""
    blade_px, guard_px, grip_px, pommel_px = [], [], [], []
    for i in range(blade):
        blade_px.append((tx + i * dx, ty + i, WHITE))
        blade_px.append((tx + i * dx + 1, ty + i, LGREY))
    cx, cy = tx + blade * dx, ty + blade
    for j in range(-guard, guard + 1):
        guard_px.append((cx + j, cy - j * dx, YELLOW))
        guard_px.append((cx + j + 1, cy - j * dx, BROWN if j * dx > 0 else YELLOW))
    for k in range(1, grip + 1):
        grip_px.append((cx + k * dx, cy + k, BROWN))
        grip_px.append((cx + k * dx + 1, cy + k, BROWN))
    px, py = cx + (grip + 1) * dx, cy + grip + 1
    pommel_px += [(px, py, YELLOW), (px + 1, py, YELLOW), (px, py + 1, YELLOW), (px + 1, py + 1, BROWN)]
    pixels = blade_px + guard_px + grip_px + pommel_px
    taken = {(x, y) for x, y, _ in pixels}
    if outline is not None:
        for x, y, _ in pixels:
            for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if (x + ox, y + oy) not in taken:
                    cv.set(x + ox, y + oy, outline)
    for x, y, c in pixels:
        cv.set(x, y, c)


def draw_hall_static(cv):
    W, H = cv.w, cv.h
    # Back wall of the hall: dark stone.
    stone_wall(cv, 0, 0, W - 1, 69, DGREY, BLACK, LGREY, course=5, stone=10, dark=BLACK)
    # Ceiling beam across the top.
    cv.rect(0, 0, W - 1, 3, BROWN)
    cv.hline(0, W - 1, 4, BLACK)
    for x in range(2, W, 11):
        cv.vline(x, 0, 3, BLACK)
    cv.hline(0, W - 1, 0, BLACK)

    # Floor: flagstones receding to the wall.
    floor_top = 70
    cv.rect(0, floor_top, W - 1, H - 1, DGREY)
    cv.hline(0, W - 1, floor_top, BLACK)
    rows = [floor_top + 4, floor_top + 9, floor_top + 15]
    for y in rows:
        cv.hline(0, W - 1, y, BLACK)
    # joints fan out from a vanishing point above the hearth
    vx, vy = 44, 40
    for bx in range(-60, W + 60, 14):
        for y in range(floor_top + 1, H):
            t = (y - vy) / (H - 1 - vy)
            x = round(vx + (bx - vx) * t)
            cv.set(x, y, BLACK)
    # a lit edge on each flag
    for y in range(floor_top + 1, H):
        for x in range(W):
            if cv.get(x, y) == DGREY and cv.get(x, y - 1) == BLACK and (x + y) % 3 != 0:
                cv.set(x, y, LGREY)

    # Fireplace: a chimney breast of pale stone from the beam to the floor.
    fx0, fx1 = 24, 63
    stone_wall(cv, fx0, 5, fx1, floor_top - 1, LGREY, DGREY, WHITE, course=4, stone=8, offset=2, lit_left=False)
    cv.vline(fx0 - 1, 5, floor_top - 1, BLACK)
    cv.vline(fx1 + 1, 5, floor_top - 1, BLACK)
    cv.vline(fx1, 5, floor_top - 1, DGREY)

    # Mantel shelf: a long slab, lit on top, shadowed below.
    my = 36
    cv.rect(fx0 - 6, my, fx1 + 6, my + 3, LGREY)
    cv.hline(fx0 - 6, fx1 + 6, my, WHITE)
    cv.hline(fx0 - 6, fx1 + 6, my + 3, DGREY)
    cv.hline(fx0 - 5, fx1 + 5, my + 4, BLACK)
    cv.vline(fx0 - 7, my, my + 3, BLACK)
    cv.vline(fx1 + 7, my, my + 3, BLACK)
    # corbels under the shelf
    for cx in (fx0, fx1 - 2):
        cv.rect(cx, my + 4, cx + 2, my + 6, LGREY)
        cv.hline(cx, cx + 2, my + 6, DGREY)

    # The fire opening: an arch with dressed stones around it.
    ox0, ox1, oy0, oy1 = 32, 55, 45, floor_top - 1
    arch = [4, 2, 1, 1, 0]  # inset of the opening's top rows, making a round-headed arch
    for y in range(oy0 - 2, oy1 + 1):
        for x in range(ox0 - 2, ox1 + 3):
            cv.set(x, y, LGREY)
    for y in range(oy0, oy1 + 1):
        r = y - oy0
        inset = arch[r] if r < len(arch) else 0
        for x in range(ox0 + inset, ox1 - inset + 1):
            cv.set(x, y, BLACK)
    # voussoirs: dark joints fanning round the arch
    cv.hline(ox0 + 3, ox1 - 3, oy0 - 2, WHITE)
    for x in (ox0 - 2, ox1 + 2):
        cv.vline(x, oy0 - 2, oy1, DGREY)
    cv.vline(ox0 - 3, oy0 - 2, oy1, BLACK)
    cv.vline(ox1 + 3, oy0 - 2, oy1, BLACK)
    # hearth stone in front
    cv.rect(ox0 - 4, floor_top, ox1 + 4, floor_top + 2, LGREY)
    cv.hline(ox0 - 4, ox1 + 4, floor_top, WHITE)
    cv.hline(ox0 - 4, ox1 + 4, floor_top + 3, BLACK)

    # Logs and andirons (static; the flames lie over them).
    log_y = oy1 - 3
    cv.rect(ox0 + 3, log_y, ox1 - 3, log_y + 2, BROWN)
    cv.hline(ox0 + 3, ox1 - 3, log_y + 2, RED)
    cv.set(ox0 + 3, log_y + 1, YELLOW)
    cv.set(ox1 - 3, log_y + 1, YELLOW)
    cv.rect(ox0 + 6, log_y - 2, ox1 - 8, log_y - 1, BROWN)
    cv.hline(ox0 + 2, ox1 - 2, oy1, DGREY)
    for ax in (ox0 + 2, ox1 - 3):
        cv.rect(ax, log_y - 3, ax + 1, oy1, DGREY)
        cv.set(ax, log_y - 4, LGREY)
        cv.set(ax + 1, log_y - 4, LGREY)

    # Coat of arms above the mantel: crossed swords behind a white shield with a red cross.
    sx, sy = 33, 10
    draw_sword(cv, 31, 7, +1, 20)
    draw_sword(cv, 57, 7, -1, 20)
    shield = [
        "0000000000000",
        "0ffffffffffff0",
        "0fffff44ffff80",
        "0fffff44ffff80",
        "0fffff44ffff80",
        "04444444444480",
        "04444444444480",
        "0fffff44ffff80",
        "0fffff44ffff80",
        "0fffff44ffff80",
        ".0ffff44fff80.",
        ".0ffff44fff80.",
        "..0fff44ff80..",
        "...0ff44f80...",
        "....0f4480....",
        ".....0000.....",
    ]
    cv.sprite(sx + 4, sy + 3, shield, {'f': WHITE, '4': RED, '8': LGREY, '0': BLACK})

    # Candlesticks on the mantel (the flames are drawn per frame).
    for cx in (CANDLE_X[0], CANDLE_X[1]):
        cv.sprite(cx - 1, my - 8, [
            ".ff.",
            ".ff.",
            ".f7.",
            ".f7.",
            ".f7.",
            "6ee6",
            ".66.",
            "6ee6",
        ], {'f': WHITE, '7': LGREY, 'e': YELLOW, '6': BROWN})

    # Banners on the walls: red with a yellow crown on the left, blue with a yellow sun on the right.
    def banner(x0, y0, cloth, shade, device):
        w, h = 13, 34
        mid = w // 2
        cloth_px = {}
        for y in range(h):
            for x in range(w):
                d = y - (h - 6)
                if d >= 0 and abs(x - mid) < d + 1:
                    continue  # the swallow-tailed foot
                c = cloth
                if x == 0 or x == w - 1 or y == 0:
                    c = YELLOW
                elif y == 1:
                    c = shade
                cloth_px[(x0 + x, y0 + y)] = c
        # a black edge so the cloth stands off the wall
        for (x, y) in cloth_px:
            for ox, oy in ((1, 0), (-1, 0), (0, 1)):
                if (x + ox, y + oy) not in cloth_px:
                    cv.set(x + ox, y + oy, BLACK)
        for (x, y), c in cloth_px.items():
            cv.set(x, y, c)
        # the pole with its gilt ends
        cv.rect(x0 - 2, y0 - 2, x0 + w + 1, y0 - 1, BROWN)
        cv.hline(x0 - 2, x0 + w + 1, y0 - 2, YELLOW)
        cv.set(x0 - 3, y0 - 2, YELLOW)
        cv.set(x0 + w + 2, y0 - 2, YELLOW)
        cv.sprite(x0 + 2, y0 + 8, device, {'Y': YELLOW, 'W': WHITE, 'o': cloth})

    crown = [
        "Y...Y...Y",
        "YY.YYY.YY",
        "YYYYYYYYY",
        "YWYYWYYWY",
        "YYYYYYYYY",
        ".YYYYYYY.",
    ]
    sun = [
        "....Y....",
        ".Y..Y..Y.",
        "..YYYYY..",
        "..YWWWY..",
        "YYYWYWYYY",
        "..YWWWY..",
        "..YYYYY..",
        ".Y..Y..Y.",
        "....Y....",
    ]
    banner(4, 9, RED, BLACK, crown + ["", "", "....Y....", "...YYY...", "....Y....", "....Y...."])
    banner(71, 9, BLUE, BLACK, sun)

    # The rug in front of the hearth: red with a gold and bright red border, in perspective.
    ry0, ry1 = floor_top + 5, H - 2
    for y in range(ry0, ry1 + 1):
        t = (y - ry0) / (ry1 - ry0)
        half = round(20 + 10 * t)
        x0, x1 = 44 - half, 43 + half
        for x in range(x0, x1 + 1):
            edge = min(x - x0, x1 - x, y - ry0, ry1 - y)
            if edge == 0:
                c = YELLOW
            elif edge == 1:
                c = LRED
            else:
                c = RED
                # a medallion in the middle of the field
                u = abs(x - 43.5) / 9.0 + abs(y - (ry0 + ry1) / 2) / 4.0
                if u <= 1.0:
                    c = YELLOW if u > 0.72 else LRED if u > 0.3 else YELLOW
                elif edge == 3 and (x + y) % 2 == 0:
                    c = LRED
            cv.set(x, y, c)
        cv.set(x0 - 1, y, BLACK)
        cv.set(x1 + 1, y, BLACK)
    cv.hline(44 - 21, 43 + 21, ry0 - 1, BLACK)
    # fringe
    for x in range(44 - 30, 44 + 30, 2):
        cv.set(x, ry1 + 1, LGREY)


def cv_is(cv, x, y, colours):
    return 0 <= x < cv.w and 0 <= y < cv.h and cv.get(x, y) in colours


CANDLE_X = (20, 66)  # on the mantel's ends, against the dark wall

# The flames: rows of a flame shape per frame, drawn over the logs, bottom row at the logs.
FIRE_FRAMES = [
    [
        "..........4.....4.......",
        "..........4....44.......",
        ".....4...44....c4...4...",
        ".....44..c4...4c4...4...",
        "....4c4..cc4..4cc..44...",
        "....4cc4.cec44cec4.c4...",
        "...44cec4ceec4ceec4cc4..",
        "...4ccee4ceecccefec4ce4.",
        "..4cceefceeffceeffecceec",
        "..4ceeffeeffffeeffeeceec",
        ".4cceeffffffffffffeeecc4",
        "44ccceeeffffffffffeeccc4",
    ],
    [
        "........4.........4.....",
        ".......44.....4...44....",
        "...4...c4....44....c4...",
        "...44..cc4...c4....c4...",
        "..4c4.4cec4.4cc4..4cc4..",
        "..4cc44ceec44cec4.4cec..",
        "..4ceccceeecccec4cceec..",
        ".4cceeceeefeceeeccceec4.",
        ".4ceeeeeeffeeefeeeeeec4.",
        "4cceeffeeffffeffffeecc4.",
        "4cceefffffffffffffeeccc4",
        "44cceeeffffffffffeeeccc4",
    ],
    [
        "...........4............",
        "......4....44......4....",
        "......44...c4.....44....",
        ".....4c4..4cc4....c4....",
        ".....4cc4.4cec...4cc4...",
        "....4cec44ceec4..4cec...",
        "...4cceeccceeec44ceec4..",
        "...4ceeeeceefeeccceeec4.",
        "..4cceeffeeffeeeeeffec4.",
        "..4ceeffffffffeffffeecc4",
        ".4cceefffffffffffffeecc4",
        "44cceeeffffffffffffeecc4",
    ],
    [
        ".............4..........",
        "....4.......44....4.....",
        "....44......c4...44.....",
        "...4cc4....4cc4..c4.....",
        "...4cec...4ceec44cc4....",
        "..4ceec4..4ceec4cec4....",
        "..4ceeec44cefeccceec4...",
        ".4cceeeeccceffeeceeec4..",
        ".4ceeffeeeeefffeeeffec4.",
        "4cceeffffeeffffffffeecc4",
        "4cceeffffffffffffffeecc4",
        "44cceeefffffffffffeeccc4",
    ],
]
SPARKS = [
    [(37, 47, YELLOW), (50, 49, LRED)],
    [(41, 46, LRED), (47, 48, YELLOW), (36, 50, YELLOW)],
    [(45, 46, YELLOW), (39, 49, LRED)],
    [(38, 47, LRED), (51, 46, YELLOW), (44, 49, YELLOW)],
]
CANDLE_FLAMES = [
    ["..e.", ".ee.", ".ef.", ".ee.", "..4."],
    [".e..", ".ee.", ".fe.", ".ee.", "..4."],
    ["...e", "..ee", ".ef.", ".ee.", "..4."],
    ["..e.", "..e.", ".fe.", ".ee.", "..4."],
]


def draw_fire(cv, k):
    fx0, fy_bottom = 32, 66
    rows = FIRE_FRAMES[k]
    top = fy_bottom - len(rows) + 1
    for dy, row in enumerate(rows):
        for dx, ch in enumerate(row):
            if ch == '.':
                continue
            cv.set(fx0 + dx, top + dy, {'4': RED, 'c': LRED, 'e': YELLOW, 'f': WHITE}[ch])
    for x, y, c in SPARKS[k]:
        cv.set(x, y, c)
    for i, cx in enumerate(CANDLE_X):
        flame = CANDLE_FLAMES[(k + 2 * i) % 4]
        cv.sprite(cx - 1, 36 - 8 - len(flame), flame, {'e': YELLOW, 'f': WHITE, '4': RED})


def draw_hall(k):
    cv = Canvas(88, 88)
    draw_hall_static(cv)
    draw_fire(cv, k)
    return cv


# ---------------------------------------------------------------------------------------------
# The icon

def draw_icon():
    cv = Canvas(64, 64, BLUE)
    # frame: brown bar with a yellow line inside and out
    for i in range(5):
        c = YELLOW if i in (0, 4) else BROWN
        cv.rect(i, i, 63 - i, i, c)
        cv.rect(i, 63 - i, 63 - i, 63 - i, c)
        cv.rect(i, i, i, 63 - i, c)
        cv.rect(63 - i, i, 63 - i, 63 - i, c)
    # rivets along the bar
    for t in range(12, 56, 10):
        for x, y in ((t, 2), (t, 61), (2, t), (61, t)):
            cv.set(x, y, YELLOW)
    # gems in the corners
    gem = [
        "00000000",
        "02222220",
        "02aff220",
        "02af2220",
        "02a22220",
        "02222220",
        "02222220",
        "00000000",
    ]
    for gx, gy in ((0, 0), (56, 0), (0, 56), (56, 56)):
        cv.sprite(gx, gy, gem, {'0': BLACK, '2': GREEN, 'a': LGREEN, 'f': WHITE})
    # stars
    for x, y in ((31, 8), (9, 27), (54, 27), (8, 46), (55, 46), (31, 53)):
        cv.set(x, y, WHITE)
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            cv.set(x + dx, y + dy, LGREY if (x + y) % 2 else WHITE)
    # crossed swords
    draw_sword(cv, 12, 10, +1, 32, guard=4, grip=3)
    draw_sword(cv, 50, 10, -1, 32, guard=4, grip=3)
    # shield
    shield_rows = 30
    for y in range(shield_rows):
        if y < 18:
            half = 12
        else:
            half = round(12 * (1 - ((y - 17) / (shield_rows - 17)) ** 1.6))
        for x in range(32 - half - 1, 32 + half + 1):
            cv.set(x, 16 + y, BLACK)
        for x in range(32 - half, 32 + half):
            inner = x - (32 - half)
            cross = abs(x - 31.5) < 3 or 7 <= y <= 11
            c = RED if cross else WHITE
            if cross and c == RED and (abs(x - 31.5) < 1 or y == 9):
                c = LRED
            cv.set(x, 16 + y, c)
    cv.hline(32 - 13, 32 + 12, 15, BLACK)
    return cv


# ---------------------------------------------------------------------------------------------
# Output

def write_grid(path, cv, title):
    with open(path, 'w') as f:
        f.write('# %s\n' % title)
        f.write('# %d x %d pixels, one hexadecimal EGA index a pixel, top row first.\n' % (cv.w, cv.h))
        f.write('# 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 light grey\n')
        f.write('# 8 dark grey 9 bright blue a bright green b bright cyan c bright red\n')
        f.write('# d bright magenta e yellow f white\n')
        f.write(cv.grid_text())


def read_grid(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                rows.append([int(ch, 16) for ch in line])
    return rows


def write_png(path, pixels):
    """pixels: rows of (r, g, b)."""
    h, w = len(pixels), len(pixels[0])
    raw = b''.join(b'\x00' + bytes(v for px in row for v in px) for row in pixels)

    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def scaled(rows, out_w, out_h):
    """Nearest-neighbour scaling, as the launcher samples its textures."""
    h, w = len(rows), len(rows[0])
    return [[EGA[rows[(y * h) // out_h][(x * w) // out_w]] for x in range(out_w)] for y in range(out_h)]


def hall_as_shown(rows, zoom=1):
    """The picture as the window shows it: 150 x 180 in the gold box, with black around it."""
    pic = scaled(rows, 150, 180)
    gold, pale, black = (185, 162, 74), (243, 227, 143), (0, 0, 0)
    W, H = 156 + 40, 186 + 40
    out = [[black] * W for _ in range(H)]
    for y in range(186):
        for x in range(156):
            edge = min(x, y, 155 - x, 185 - y)
            out[20 + y][20 + x] = gold if edge == 0 else pale if edge == 1 else black
    for y in range(180):
        for x in range(150):
            out[23 + y][23 + x] = pic[y][x]
    if zoom > 1:
        out = [[px for px in row for _ in range(zoom)] for row in out for _ in range(zoom)]
    return out


def main(argv):
    if len(argv) >= 2 and argv[0] == '--preview':
        out = argv[1]
        os.makedirs(out, exist_ok=True)
        for k in range(4):
            rows = read_grid(os.path.join(HERE, 'hall%d.txt' % k))
            write_png(os.path.join(out, 'hall%d-shown.png' % k), hall_as_shown(rows, 1))
            write_png(os.path.join(out, 'hall%d-x3.png' % k), hall_as_shown(rows, 3))
        icon = read_grid(os.path.join(HERE, 'icon.txt'))
        write_png(os.path.join(out, 'icon-x6.png'), scaled(icon, 384, 384))
        write_png(os.path.join(out, 'icon-64.png'), scaled(icon, 64, 64))
        return 0
    for k in range(4):
        write_grid(os.path.join(HERE, 'hall%d.txt' % k), draw_hall(k),
                   'The hall with its hearth, frame %d of 4 (only the flames and sparks change).' % k)
    write_grid(os.path.join(HERE, 'icon.txt'), draw_icon(), 'The window icon.')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
