#pragma once

// The two file formats windres takes for the Windows program's resources, written from the
// pictures draw_assets paints: a 24-bit BMP for the BITMAP resources, whose pixels the window
// shape reads as blue, green, red; and an ICO of one or more square 32-bit images, each with the
// AND mask that older shells draw from.

#include <QByteArray>
#include <QImage>
#include <QList>

// The whole .bmp file: BITMAPFILEHEADER, BITMAPINFOHEADER, bottom-up rows padded to four bytes.
// An alpha channel is dropped (the pictures are opaque).
QByteArray EncodeBmp24(const QImage& Image);

// The whole .ico file, one entry per image (each square, at most 256 pixels), in the order given.
// A pixel with alpha 0 is transparent in the mask as well.
QByteArray EncodeIco(const QList<QImage>& Images);
