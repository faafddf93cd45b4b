// Minutiae on the ridge skeleton: crossing-number detection, the direction of endings and
// bifurcations, a quality from the steadiness of the flow, and the filters that reject doubtful ones.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Geometry.h"
#include "PipelineStages.h"
#include "SkeletonTrace.h"

namespace {

struct Point {
    int x;
    int y;
};

// Ridge pixels are 0 and a trace sets those it passes to 255, so writing 0 undoes the trace; a
// pixel listed twice does no harm.
void Restore(Image2D s, const std::vector<Point>& points) {
    for (const Point& p : points) {
        s[p.y][p.x] = 0;
    }
}

} // namespace

// Walks up to maxSteps pixels along the ridge from an ending, erasing each pixel it leaves so that
// the walk cannot turn back, and restores them all at the end. The result is the direction from
// the ending to the pixel reached, or -20 when the walk took fewer than minSteps steps.
int TraceEnding(int width, int height, Image2D skeleton, int row, int column, int maxSteps, int minSteps) {
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(std::max(maxSteps, 0)));
    int x = column;
    int y = row;
    int steps = 0;
    while (steps < maxSteps) {
        // With the pixels behind it erased, a plain ridge pixel has one way on and a crossing
        // number of 1, so a branch or the ridge's last pixel ends the walk. The margin keeps the
        // eight neighbours inside the image.
        if (y < 1 || y > height - 2 || x < 1 || x > width - 2 || CrossingNumber(skeleton, y, x) != 1) {
            break;
        }
        skeleton[y][x] = 255;
        points.push_back({x, y});
        StepAlongRidge(skeleton, &y, &x);
        ++steps;
    }
    Restore(skeleton, points);
    if (steps < minSteps) {
        return -20;
    }
    return DirectionBetween(column, row, x, y);
}

// Follows three arms from the same pixel. What one arm erases stays erased until all are done,
// which sends the next arm down another ridge. The result is the bisector of the two arms closest
// in angle, -666 when an arm is too short, or -20 when the angles do not suit a bifurcation.
int TraceBifurcation(int width, int height, Image2D skeleton, int row, int column, int maxSteps,
                     int minSteps) {
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(3 * std::max(maxSteps, 0)));
    int direction[3] = {-1, -1, -1};
    for (int b = 0; b < 3; ++b) {
        int x = column;
        int y = row;
        int steps = 0;
        Point blocked[4];
        std::uint8_t blockedValue[4] = {};
        int blockedCount = 0;
        while (steps < maxSteps) {
            if (y < 1 || y > height - 2 || x < 1 || x > width - 2) {
                break;
            }
            // The first pixels lie beside the other arms, where the crossing number need not be 1,
            // so the test waits until three steps are done.
            if (steps >= 3 && CrossingNumber(skeleton, y, x) != 1) {
                break;
            }
            skeleton[y][x] = 255;
            points.push_back({x, y});
            const int fromX = x;
            const int fromY = y;
            StepAlongRidge(skeleton, &y, &x);
            ++steps;
            // After a straight step the centre's two side neighbours touch the new pixel
            // diagonally and could draw the walk into another arm, so they are erased for the
            // second step only. An earlier arm may have erased them already, hence the saved
            // values. If the step did not move at all, both tests hold and all four places are
            // used.
            if (steps == 1) {
                auto block = [&](int bx, int by) {
                    blocked[blockedCount] = {bx, by};
                    blockedValue[blockedCount] = skeleton[by][bx];
                    ++blockedCount;
                    skeleton[by][bx] = 255;
                };
                if (x == fromX) {
                    block(column - 1, row);
                    block(column + 1, row);
                }
                if (y == fromY) {
                    block(column, row - 1);
                    block(column, row + 1);
                }
            } else if (steps == 2) {
                for (int i = blockedCount - 1; i >= 0; --i) {
                    skeleton[blocked[i].y][blocked[i].x] = blockedValue[i];
                }
                blockedCount = 0;
            }
        }
        // Lifts the block when the walk stopped after its first step; otherwise blockedCount is
        // already 0.
        for (int i = blockedCount - 1; i >= 0; --i) {
            skeleton[blocked[i].y][blocked[i].x] = blockedValue[i];
        }
        // One short arm settles the result: the arms not yet tried keep -1, and the check after
        // the loop rejects any negative entry.
        if (steps < minSteps) {
            direction[b] = -10;
            break;
        }
        direction[b] = DirectionBetween(column, row, x, y);
    }
    Restore(skeleton, points);
    if (direction[0] < 0 || direction[1] < 0 || direction[2] < 0) {
        return -666;
    }
    const int d12 = FoldedAngle(direction[1], direction[2]);
    const int d01 = FoldedAngle(direction[0], direction[1]);
    const int d02 = FoldedAngle(direction[0], direction[2]);
    // p and q become the two arms with the smallest angle between them. Arms at 100, 140 and 300
    // degrees give 40 for the first two and 160 for the other pairs, so the result is 120.
    int p = 1;
    int q = 2;
    int smallest = d12;
    if (d01 < smallest) {
        p = 0;
        q = 1;
        smallest = d01;
    }
    if (d02 < smallest) {
        p = 0;
        q = 2;
        smallest = d02;
    }
    const int largest = std::max(d12, std::max(d01, d02));
    if (smallest == 0 || largest < 90) {
        return -20;
    }
    const int a = direction[p];
    const int b = direction[q];
    const int gap = std::abs(a - b);
    // The plain mean holds only while the smaller arc does not cross 0. For 350 and 20 the gap is
    // 330, so the result is 350 + 15 = 365, brought back to 5; exactly 360 stays 360.
    if (gap <= 180) {
        return (a + b) / 2;
    }
    int result = std::max(a, b) + (360 - gap) / 2;
    if (result > 360) {
        result -= 360;
    }
    return result;
}

// Mean difference between the orientation at the centre and those around it, scaled so that 0 is
// an even flow and larger values mean more disorder: a mean difference of 15 gives 63. The low
// seven bits hold the orientation, 127 for none; a centre without one also gives 0.
int OrientationConsistency(int width, int height, const Image2D orientation, int row, int column,
                           int radius) {
    const int c = orientation[row][column] & 0x7f;
    if (c == 127) {
        return 0;
    }
    int sum = 0;
    int count = 0;
    for (int y = std::max(row - radius, 0); y <= std::min(row + radius, height - 1); ++y) {
        for (int x = std::max(column - radius, 0); x <= std::min(column + radius, width - 1); ++x) {
            const int a = orientation[y][x] & 0x7f;
            if (a == 127) {
                continue;
            }
            const int d = std::abs(a - c);
            // Orientations wrap at 120: 118 and 2 differ by 116 but lie only 4 apart.
            sum += std::min(d, 120 - d);
            ++count;
        }
    }
    return count == 0 ? 0 : sum * 255 / (count * 60);
}

// Scans row by row, so the candidates come out sorted by y, as the facing-pair check in
// FilterMinutiae needs. A candidate whose trace failed is stored with its negative direction, not
// dropped, and still counts as a neighbour in the crowding check. Entries are added after those
// already in output.
void DetectMinutiae(int width, int height, Image2D skeleton, const Image2D orientation,
                    PipelineOutput* output, int maxSteps, int endingMinSteps, int branchMinSteps,
                    int radius) {
    for (int y = 2; y <= height - 3; ++y) {
        for (int x = 2; x <= width - 3; ++x) {
            x = NextRidgePixel(skeleton[y], x, width - 2);
            if (x > width - 3) {
                break;
            }
            if (orientation[y][x] & 0x80) {
                continue;
            }
            const int c = CrossingNumber(skeleton, y, x);
            int direction = 0;
            int type = 0;
            if (c == 1) {
                direction = TraceEnding(width, height, skeleton, y, x, maxSteps, endingMinSteps);
            } else if (c == 3) {
                direction = TraceBifurcation(width, height, skeleton, y, x, maxSteps, branchMinSteps);
                type = 1;
            } else {
                continue;
            }
            // A full list ends the whole scan, so candidates further down the image are not
            // recorded.
            if (output->candidateCount >= kMaxCandidates) {
                return;
            }
            const int i = output->candidateCount++;
            output->x[i] = static_cast<std::int16_t>(x);
            output->y[i] = static_cast<std::int16_t>(y);
            output->direction[i] = static_cast<std::int16_t>(direction);
            output->type[i] = static_cast<std::uint8_t>(type);
            output->quality[i] =
                static_cast<std::uint8_t>(OrientationConsistency(width, height, orientation, y, x, radius));
        }
    }
}

// Averages from a copy, so that smoothed values do not feed into later cells. Both buffers must
// hold size * size values.
void Mean3x3Window(int* window, int* scratch, int size) {
    std::copy(window, window + size * size, scratch);
    for (int j = 1; j < size - 1; ++j) {
        for (int k = 1; k < size - 1; ++k) {
            int sum = 0;
            for (int dj = -1; dj <= 1; ++dj) {
                for (int dk = -1; dk <= 1; ++dk) {
                    sum += scratch[(j + dj) * size + k + dk];
                }
            }
            window[j * size + k] = sum / 9;
        }
    }
    // The border has no full neighbourhood and takes the values next to it. Rows go first, so that
    // the columns then fill the corners from smoothed cells.
    for (int k = 1; k < size; ++k) {
        window[k] = window[size + k];
        window[(size - 1) * size + k] = window[(size - 2) * size + k];
    }
    for (int j = 0; j < size; ++j) {
        window[j * size] = window[j * size + 1];
        window[j * size + size - 1] = window[j * size + size - 2];
    }
}

// Returns 1 when the grey values change too little from row to row. The last row has no row below
// it and counts as 0.
int IsFlatWindow(const int* window, int* scratch, int size) {
    const int half = size / 2;
    long total = 0;
    for (int j = 0; j < size; ++j) {
        for (int k = 0; k < size; ++k) {
            const int d = j < size - 1 ? std::abs(window[j * size + k] - window[(j + 1) * size + k]) : 0;
            scratch[j * size + k] = d;
            if (j < size - 1) {
                total += d;
            }
        }
    }
    const int mean = static_cast<int>(total / ((size - 1) * size));
    long top = 0;
    long bottom = 0;
    long left = 0;
    long right = 0;
    for (int j = 0; j < size; ++j) {
        for (int k = 0; k < size; ++k) {
            // Capping at twice the mean keeps a few strong edges from passing for ridges. A mean
            // below 1 truncates to 0, which caps everything to 0 and makes the window flat.
            const int d = std::min(scratch[j * size + k], 2 * mean);
            (j < half ? top : bottom) += d;
            (k < half ? left : right) += d;
        }
    }
    const long cells = static_cast<long>(half) * size;
    const long topMean = top * 100 / cells;
    const long bottomMean = bottom * 100 / cells;
    const long leftMean = left * 100 / cells;
    const long rightMean = right * 100 / cells;
    // The means are in hundredths: each half needs an average change of 1.3 and the four together
    // 7.6, so contrast on one side only is not enough.
    const bool ridged = topMean >= 130 && bottomMean >= 130 && leftMean >= 130 && rightMean >= 130 &&
                        topMean + bottomMean + leftMean + rightMean >= 760;
    return ridged ? 0 : 1;
}

// Rejects candidates by overwriting their direction with a negative code; the list keeps its
// length and order, so indices stay valid.
void FilterMinutiae(const ExtractParams* params, int width, int height, const Image2D inputCopy,
                    const Image2D orientation, PipelineOutput* output, int meanWeakness) {
    const int n = std::min<int>(output->candidateCount, kMaxCandidates);
    std::int16_t* dir = output->direction;
    // 1. Crowding (the list is sorted by y).
    for (int i = 0; i < n; ++i) {
        int close = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i || std::abs(output->y[j] - output->y[i]) > 15) {
                continue;
            }
            if (IsNear(output->x[j] - output->x[i], output->y[j] - output->y[i], 15)) {
                ++close;
            }
        }
        // Six or more neighbours reject a candidate, whatever its direction was before.
        if (close > 5) {
            dir[i] = -15;
        }
    }
    // 2. Close pairs facing each other.
    if (params->removeFacingPairs) {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n && output->y[j] - output->y[i] <= 10; ++j) {
                if (dir[i] < 0 || dir[j] < 0) {
                    continue;
                }
                const int limit = output->type[i] == 1 && output->type[j] == 1 ? 6 : 3;
                if (!IsNear(output->x[j] - output->x[i], output->y[j] - output->y[i], limit)) {
                    continue;
                }
                int turn = dir[i] - dir[j];
                if (turn < 0) {
                    turn += 360;
                }
                // Directions 10 and 200 give a turn of -190, then 170, which is within 28 of 180,
                // so both are rejected.
                if (std::abs(turn - 180) < 28) {
                    dir[i] = -45;
                    dir[j] = -45;
                }
            }
        }
    }
    // 3. Near the background.
    for (int i = 0; i < n; ++i) {
        if (dir[i] < 0) {
            continue;
        }
        const int x = output->x[i];
        const int y = output->y[i];
        bool background = false;
        for (int r = std::max(y - 10, 0); r <= std::min(y + 10, height - 2) && !background; ++r) {
            for (int c = std::max(x - 10, 0); c <= std::min(x + 10, width - 2); ++c) {
                if (orientation[r][c] & 0x80) {
                    background = true;
                    break;
                }
            }
        }
        if (background) {
            dir[i] = -25;
        }
    }
    // 4. Flat surroundings in the unfiltered input.
    if (!params->keepInputCopy || !inputCopy || meanWeakness > 95) {
        // Candidates that passed the first three checks keep their direction when this one is
        // skipped.
        return;
    }
    constexpr int kSize = 30;
    std::vector<int> window(kSize * kSize);
    std::vector<int> scratch(kSize * kSize);
    for (int i = 0; i < n; ++i) {
        const int d = dir[i];
        if (d < 0) {
            continue;
        }
        const int s = Sin100(d);
        const int c = Cos100(d);
        for (int j = 0; j < kSize; ++j) {
            for (int k = 0; k < kSize; ++k) {
                // Samples a window turned with the minutia: k runs along its direction and j
                // across it, so the row differences in IsFlatWindow measure change across the
                // ridge. At 0 degrees the window is upright, at 90 k runs up the image.
                const int px = output->x[i] + ((j - 15) * s + (k - 15) * c) / 100;
                const int py = output->y[i] + ((j - 15) * c - (k - 15) * s) / 100;
                window[j * kSize + k] =
                    px >= 0 && py >= 0 && px < width && py < height ? inputCopy[py][px] : 255;
            }
        }
        Mean3x3Window(window.data(), scratch.data(), kSize);
        if (IsFlatWindow(window.data(), scratch.data(), kSize)) {
            dir[i] = -1;
        }
    }
}
