// The model pictures as the window loads them: from the compiled-in resources, by model and place.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "assets/model_images.h"

namespace {

// Checks the picture table against a second, handwritten list, then checks the pictures
// themselves. One test walks kExpected and compares resource number, path, size, white corners and
// amount of drawing; another asks for model numbers that must find nothing. The last one loads
// pictures through ModelImagePath and uses Difference to prove that models and places can be told
// apart. A changed picture size, path or resource number therefore has to be changed in kExpected
// too.
struct Expected {
    int Model;
    ModelPicture Picture;
    int Resource;
    const char* Path;
    int Width;
    int Height;
};

// The window design's resource numbers and sizes, written out independently of the table.
constexpr Expected kExpected[] = {
    {1, ModelPicture::Device, 1, ":/artwork/res1_rm270_device.png", 134, 120},
    {1, ModelPicture::UploadComplete, 2, ":/artwork/res2_rm270_complete.png", 134, 120},
    {1, ModelPicture::DoNotDisconnect, 3, ":/artwork/res3_rm270_cable.png", 134, 120},
    {1, ModelPicture::Question, 4, ":/artwork/res4_rm270_question.png", 108, 100},
    {2, ModelPicture::Question, 5, ":/artwork/res5_kt410_question.png", 112, 78},
    {2, ModelPicture::UploadComplete, 6, ":/artwork/res6_kt410_complete.png", 134, 120},
    {2, ModelPicture::Device, 7, ":/artwork/res7_kt410_device.png", 134, 120},
    {2, ModelPicture::DoNotDisconnect, 8, ":/artwork/res8_kt410_cable.png", 134, 120},
};

// Written out by hand, so a further place is tested only once it is added here.
constexpr ModelPicture kPictures[] = {ModelPicture::Device, ModelPicture::UploadComplete,
                                      ModelPicture::DoNotDisconnect, ModelPicture::Question};

// Does not check that the picture loaded; the first test asserts that for the same eight paths.
QImage Load(int model, ModelPicture picture) {
    return QImage(ModelImagePath(model, picture));
}

// Share of pixels, on a common grid, where two pictures differ clearly.
double Difference(const QImage& a, const QImage& b) {
    // Pictures of unequal size, such as 108x100 and 112x78, are stretched to one square without
    // keeping their proportions, so that pixels can be compared by position.
    const QImage x = a.scaled(64, 64).convertToFormat(QImage::Format_RGB888);
    const QImage y = b.scaled(64, 64).convertToFormat(QImage::Format_RGB888);
    int differing = 0;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) {
            const QColor p = x.pixelColor(col, row);
            const QColor q = y.pixelColor(col, row);
            const int distance = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                 std::abs(p.blue() - q.blue());
            // The sum of three channel differences runs from 0 to 765. A shift of 20 in each
            // channel gives 60 and is not counted; 21, 20 and 20 give 61 and are.
            if (distance > 60)
                ++differing;
        }
    }
    // The floating-point divisor keeps the fraction, which integer division would cut to 0 for
    // anything but a full difference.
    return differing / (64.0 * 64.0);
}

TEST(ModelImages, EachResourceLoadsAtItsSizeOnTheWhiteBody) {
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(expected.Path);
        const TModelImage* entry = FindModelImage(expected.Model, expected.Picture);
        // Must stop the test, as the next line reads through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Resource, expected.Resource);
        EXPECT_EQ(ModelImagePath(expected.Model, expected.Picture), expected.Path);

        const QImage image(expected.Path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), expected.Width);
        EXPECT_EQ(image.height(), expected.Height);
        // 24-bit pictures whose edges melt into the white window body.
        EXPECT_FALSE(image.hasAlphaChannel());
        for (QPoint corner :
             {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
              QPoint(image.width() - 1, image.height() - 1)}) {
            // Exact white is required; even a corner one step off in one channel fails.
            EXPECT_EQ(image.pixelColor(corner), QColor(Qt::white))
                << corner.x() << "," << corner.y();
        }
        int drawn = 0;
        for (int row = 0; row < image.height(); ++row) {
            for (int col = 0; col < image.width(); ++col) {
                if (image.pixelColor(col, row).lightness() < 200)
                    ++drawn;
            }
        }
        // For 134x120 this asks for more than 3216 dark pixels, for 112x78 more than 1747.
        EXPECT_GT(drawn, image.width() * image.height() / 5) << "mostly blank";
    }
}

TEST(ModelImages, ModelsWithoutPicturesHaveNoPath) {
    // 257 and 258 would become the valid models 1 and 2 if the number were cut to one byte.
    for (int model : {0, 3, 255, 257, 258, -1}) {
        for (ModelPicture picture : kPictures) {
            EXPECT_EQ(FindModelImage(model, picture), nullptr) << model;
            EXPECT_TRUE(ModelImagePath(model, picture).isEmpty()) << model;
        }
    }
}

TEST(ModelImages, TheTwoModelsAndTheFourPlacesLookDifferent) {
    for (ModelPicture picture : kPictures) {
        // 0.1 of the 4096 grid points means at least 410 must differ.
        EXPECT_GT(Difference(Load(1, picture), Load(2, picture)), 0.1)
            << "picture " << static_cast<int>(picture);
    }
    // Each overlay adds something of its own to the plain device figure.
    for (int model : {1, 2}) {
        const QImage device = Load(model, ModelPicture::Device);
        // Device is left out because it would differ from itself by 0 and fail.
        for (ModelPicture picture : {ModelPicture::UploadComplete, ModelPicture::DoNotDisconnect,
                                     ModelPicture::Question}) {
            EXPECT_GT(Difference(device, Load(model, picture)), 0.05)
                << "model " << model << " picture " << static_cast<int>(picture);
        }
    }
}

}  // namespace
