// One rotation step of a shaped button (the angle setter, RebuildShape, RenderFace, the mask and the paint)
// for the window's 85 x 25 rectangle and a 300 x 300 ellipse with a linear gradient, offscreen; the face of
// a circular gradient; and the largest, costliest button a layout file may give.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "widgets/button_layout.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// What one step does, and its parts on their own.
enum class Work { step, rebuild, render, paint };

void RotationStep(benchmark::State& state, TIAButtonKind kind, int width, int height, TIAGradientKind gradient,
                  Work work = Work::step) {
  QWidget parent;
  parent.resize(500, 500);
  auto* button = new TDOroviButton(&parent);
  button->setText(QStringLiteral("Connect"));
  button->move(100, 100);
  button->SetButtonWidth(width);
  button->SetButtonHeight(height);
  button->SetButtonKind(kind);
  button->SetGradientKind(gradient);
  button->SetRotationCenterFixed(true);
  parent.show();
  QApplication::processEvents();
  button->SetButtonAngle(300);
  for (auto _ : state) {
    switch (work) {
      case Work::step:
        button->SetButtonAngle(button->ButtonAngle() + button->RotatedAngle());
        button->repaint();
        break;
      case Work::rebuild:
        button->RebuildShape();
        break;
      case Work::render:
        button->RenderFace();
        break;
      case Work::paint:
        button->repaint();
        break;
    }
  }
  state.counters["box_width"] = button->width();
}

void BM_RotationStepRect85x25(benchmark::State& state) { RotationStep(state, bkRect, 85, 25, gkNone); }
BENCHMARK(BM_RotationStepRect85x25)->Unit(benchmark::kMicrosecond);

void BM_RotationStepEllipse300LinearGradient(benchmark::State& state) {
  RotationStep(state, bkElliptic, 300, 300, gkLinear);
}
BENCHMARK(BM_RotationStepEllipse300LinearGradient)->Unit(benchmark::kMicrosecond);

void BM_EllipseRebuildShape(benchmark::State& state) {
  RotationStep(state, bkElliptic, 300, 300, gkLinear, Work::rebuild);
}
BENCHMARK(BM_EllipseRebuildShape)->Unit(benchmark::kMicrosecond);
void BM_EllipseRenderFace(benchmark::State& state) {
  RotationStep(state, bkElliptic, 300, 300, gkLinear, Work::render);
}
BENCHMARK(BM_EllipseRenderFace)->Unit(benchmark::kMicrosecond);
void BM_EllipsePaint(benchmark::State& state) { RotationStep(state, bkElliptic, 300, 300, gkLinear, Work::paint); }
BENCHMARK(BM_EllipsePaint)->Unit(benchmark::kMicrosecond);

void BM_EllipseRenderFaceCircularGradient(benchmark::State& state) {
  RotationStep(state, bkElliptic, 300, 300, gkCircular, Work::render);
}
BENCHMARK(BM_EllipseRenderFaceCircularGradient)->Unit(benchmark::kMicrosecond);

// The costliest button a layout file may give: the largest ellipse turned by 45 degrees, a bordered bevel of
// the deepest outward depth and a circular gradient. One step is what a turning button of it costs the GUI
// thread; a rebuild (shape and face) what one property change costs.
void LargestLayoutButton(benchmark::State& state, Work work) {
  QWidget parent;
  auto* button = new TDOroviButton(&parent);
  button->setText(QStringLiteral("Largest"));
  button->BeginLoading();
  button->SetButtonWidth(kLargestSide);
  button->SetButtonHeight(kLargestSide);
  button->SetButtonAngle(450);
  button->SetButtonKind(bkElliptic);
  button->SetButton3DKind(dk3dBorder);
  button->SetButtonDepth(-kLargestSide);
  button->SetGradientKind(gkCircular);
  button->Loaded();
  for (auto _ : state) {
    if (work == Work::step) {
      button->SetButtonAngle(button->ButtonAngle() + button->RotatedAngle());
    } else {
      button->RebuildShape();
    }
  }
  state.counters["box_width"] = button->BoxSize().width();
}
void BM_LargestLayoutButtonStep(benchmark::State& state) { LargestLayoutButton(state, Work::step); }
BENCHMARK(BM_LargestLayoutButtonStep)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_LargestLayoutButtonRebuild(benchmark::State& state) { LargestLayoutButton(state, Work::rebuild); }
BENCHMARK(BM_LargestLayoutButtonRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
