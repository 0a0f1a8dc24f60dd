#pragma once

// The pictures of the pedometer that the window shows, one set per model: the bitmap resource
// number of each in the window design, the file that draw_assets writes it to and its size.
// The drawing program and both windows read the same table, so a name or a size has one home.
// No Qt here: the Windows program reads it too.

#include <cstdint>

#include "core/models.h"

enum class ModelPicture {
    Device,           // the device figure, in the processing and upload panels
    UploadComplete,   // the device with a check mark
    DoNotDisconnect,  // the device on its cable, crossed out
    Question,         // the device with a question mark, in the pairing panel
};

struct TModelImage {
    int Resource;  // bitmap resource number of the window design
    std::uint8_t Model;
    ModelPicture Picture;
    const char* FileName;  // the PNG; the Windows resource is the same name with .bmp
    int Width;
    int Height;
};

inline constexpr TModelImage kModelImages[] = {
    {1, kRM270.Number, ModelPicture::Device, "res1_rm270_device.png", 134, 120},
    {2, kRM270.Number, ModelPicture::UploadComplete, "res2_rm270_complete.png", 134, 120},
    {3, kRM270.Number, ModelPicture::DoNotDisconnect, "res3_rm270_cable.png", 134, 120},
    {4, kRM270.Number, ModelPicture::Question, "res4_rm270_question.png", 108, 100},
    {5, kKT410.Number, ModelPicture::Question, "res5_kt410_question.png", 112, 78},
    {6, kKT410.Number, ModelPicture::UploadComplete, "res6_kt410_complete.png", 134, 120},
    {7, kKT410.Number, ModelPicture::Device, "res7_kt410_device.png", 134, 120},
    {8, kKT410.Number, ModelPicture::DoNotDisconnect, "res8_kt410_cable.png", 134, 120},
};

// nullptr for a model without pictures. The number is an int so that 258 is no model, not 2.
constexpr const TModelImage* FindModelImage(int Model, ModelPicture Picture) {
    for (const TModelImage& image : kModelImages) {
        if (image.Model == Model && image.Picture == Picture)
            return &image;
    }
    return nullptr;
}
