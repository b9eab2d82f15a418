// The analysis panel: central nodes, PageRank, communities and bridges.
import type { ReactNode } from 'react'
import type { GraphInsights } from '@/lib/types'
import { cn } from '@/lib/cn'
import { ScrollArea } from '@/components/ui/scroll-area'
import { communityRows, formatScore, nodeStyles, type NodeType } from './graphModel'
import { NodeShape } from './NodeShape'

type Props = { insights: GraphInsights; onFocusNode: (id: string) => void; className?: string }

export function GraphInsightsPanel({ insights, onFocusNode, className }: Props) {
  const communities = communityRows(insights.communities)
  return (
    <aside aria-label="图谱分析" className={className}>
      <ScrollArea className="min-h-0 flex-1">
        <div className="flex flex-col gap-4 p-3 text-xs">
          <Section title="枢纽节点（度数）" empty={insights.godNodes.length === 0}>
            {insights.godNodes.slice(0, 10).map((n) => (
              <Row key={n.id} type={n.nodeType} label={n.label} value={String(n.score)} title={`${n.label}（${n.nodeType}）`} onClick={() => onFocusNode(n.id)} />
            ))}
          </Section>
          <Section title="PageRank" empty={insights.pagerank.length === 0}>
            {insights.pagerank.slice(0, 10).map((n) => (
              <Row key={n.id} type={n.nodeType} label={n.label} value={formatScore(n.score)} title={`${n.label}（${n.nodeType}）`} onClick={() => onFocusNode(n.id)} />
            ))}
          </Section>
          <Section title="社区" empty={communities.length === 0}>
            {communities.map((c, i) => (
              <p key={i} className="px-1.5 py-0.5 text-muted-foreground">{`社区 ${c.n}：${c.count} 节点`}</p>
            ))}
          </Section>
          <Section title="桥节点" empty={insights.bridges.length === 0}>
            {insights.bridges.map((b) => (
              <Row
                key={b.id}
                type={b.nodeType}
                label={
                  <>
                    <bdi>{b.label}</bdi> · {b.communitiesLinked} 社区
                  </>
                }
                title={`${b.label}（连接 ${b.communitiesLinked} 个社区）`}
                onClick={() => onFocusNode(b.id)}
              />
            ))}
          </Section>
        </div>
      </ScrollArea>
    </aside>
  )
}

function Section({ title, empty, children }: { title: string; empty: boolean; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-0.5">
      <h3 className="mb-1 font-semibold text-foreground">{title}</h3>
      {empty ? <p className="px-1.5 text-muted-foreground">（无）</p> : children}
    </section>
  )
}

/** A node's row: its type's shape (and, for a screen reader, the type's name), its name, its value. */
function Row(props: { type: NodeType; label: ReactNode; value?: string; title: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={props.title}
      onClick={props.onClick}
      className={cn('flex w-full items-center gap-2 rounded px-1.5 py-0.5 text-left hover:bg-muted')}
    >
      <NodeShape type={props.type} />
      <span className="sr-only">{nodeStyles[props.type]?.label}：</span>
      <span dir="auto" className="min-w-0 flex-1 truncate">{props.label}</span>
      {props.value !== undefined && <span className="shrink-0 text-muted-foreground tabular-nums">{props.value}</span>}
    </button>
  )
}
