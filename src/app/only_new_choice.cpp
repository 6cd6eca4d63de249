/*
 * Keeps the "only new" box, the saved setting and the workflow controller in step, and adds or
 * removes a note on the probe's count line to match the box. The box is loaded from the settings
 * and passed to the workflow at construction. Each toggle updates both the workflow and the
 * setting, then redoes the note. A finished probe and a click on check1 also redo the note, since
 * either may rewrite the line.
 */
#include "app/only_new_choice.h"

#include "app/auto_size_label.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "workflow/texts.h"

#include <QCheckBox>
#include <QPushButton>

namespace corvane {

OnlyNewChoice::OnlyNewChoice(const Form1Controls& controls, WorkflowController* workflow, WindowSettings& settings,
                             QObject* parent)
    : QObject(parent)
    , m_controls(controls)
    , m_workflow(workflow)
    , m_settings(settings)
{
    QCheckBox* box = m_controls.onlyNew;
    box->setChecked(m_settings.onlyNew());
    m_workflow->setOnlyNew(box->isChecked());
    connect(box, &QCheckBox::toggled, this, [this](bool checked) {
        m_workflow->setOnlyNew(checked);
        m_settings.setOnlyNew(checked);
        noteOnCountLine();
    });
    connect(m_workflow, &WorkflowController::probeFinished, this, &OnlyNewChoice::noteOnCountLine);
    connect(m_controls.check1, &QCheckBox::clicked, this, &OnlyNewChoice::noteOnCountLine);
}

// Only the count line of a probe that found companies, while the start button waits.
void OnlyNewChoice::noteOnCountLine()
{
    AutoSizeLabel* line = m_controls.label3;
    QString text = line->text();
    // The note is left alone when the start button is hidden, when the line is not a count of
    // companies found, or when it is the none-found line.
    if (m_controls.command2->isHidden() || !text.startsWith(texts::kFoundBefore) || text == texts::kNoneFound)
        return;
    const bool noted = text.endsWith(window::kOnlyNewCountNote);
    // When the line already matches the box there is nothing to add or remove, so repeated calls
    // never stack the note twice.
    if (noted == m_controls.onlyNew->isChecked())
        return;
    if (noted)
        text.chop(window::kOnlyNewCountNote.size());
    else
        text += window::kOnlyNewCountNote;
    // setCaption is used rather than setText, so the label sizes itself to the changed line.
    line->setCaption(text);
}

} // namespace corvane
