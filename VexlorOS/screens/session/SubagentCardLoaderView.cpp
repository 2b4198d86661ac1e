/*
 * Keeps a card widget in step with the loader it owns. The loader's change signals lead to render,
 * showing and hiding the widget start and stop its polling, and activating the card goes back to
 * the loader.
 */
#include "VexlorOS/screens/session/SubagentCardLoaderView.h"

#include "VexlorOS/screens/session/SubagentCardView.h"

#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vexlor {

SubagentCardLoaderView::SubagentCardLoaderView(std::unique_ptr<SubagentCardLoader> loader, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader))
{
    // The action holds a weak pointer because m_loader is destroyed before QWidget deletes the
    // child card.
    QPointer<SubagentCardLoader> source(m_loader.get());
    m_card = new SubagentCardView(m_loader->displayedCard(), [source] {
        if (source)
            source->activate();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    connect(m_loader.get(), &SubagentCardLoader::modelChanged, this, &SubagentCardLoaderView::render);
    connect(m_loader.get(), &SubagentCardLoader::loadFailedChanged, this, &SubagentCardLoaderView::render);
}

SubagentCardLoaderView::~SubagentCardLoaderView() = default;

void SubagentCardLoaderView::render()
{
    const SubagentCardModel card = m_loader->displayedCard();
    // An equal card is skipped, which saves the new texts and layout pass of setModel.
    if (card != m_card->model())
        m_card->setModel(card);
}

void SubagentCardLoaderView::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example on restoring a minimized window,
    // and leave polling as it is.
    if (!event->spontaneous())
        m_loader->startPolling();
    QWidget::showEvent(event);
}

void SubagentCardLoaderView::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_loader->stopPolling();
    QWidget::hideEvent(event);
}

} // namespace vexlor

#include "moc_SubagentCardLoaderView.cpp"
