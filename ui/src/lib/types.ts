// The JSON forms the core answers with, as the pages read them. Keys and shapes
// follow the core's writers; a field the core may leave out is optional.

// ---- workspace and settings

export type WorkspaceMeta = {
  root: string
  configPath: string
  name: string
  config?: unknown
  openedAt?: unknown
}
export type RecentWorkspace = { root: string; name: string; configPath?: string; lastOpenedAt?: string }

export type AgentConfig = {
  useGlobal: boolean
  model?: string | null
  provider?: string | null
  apiKey?: string | null
  apiBase?: string | null
}

export type AiBehavior = {
  useGlobal: boolean
  temperatureOrganize: number
  temperatureReport: number
  maxTokens: number
  requestTimeoutSecs: number
  reportTone: string
  enableOrganize: boolean
  enableReportAi: boolean
  enableRecommend: boolean
}

export type AppUpdateCheck = {
  hasUpdate: boolean
  currentVersion: string
  latestVersion: string
  manifest: unknown
}
export type AppInfo = { name: string; version: string; description: string }
export type DebugLogEntry = { level: string; source: string; action: string; status: string; detail?: string }
export type PendingCommand = { command: string; payload: string }
export type DebugServerConfig = { enable: boolean; port: number }

// ---- journal

export type Ratings = {
  initiative: number
  focus: number
  persistence: number
  affect: number
  reflection: number
}

export type JournalRecord = {
  /** "YYYY-MM-DD"; empty in a new record means today. */
  date: string
  /** "HH:MM" */
  time: string
  title: string
  content: string
  ratings: Ratings
  goal: string | null
  topics: string[]
  /** Inside the month folder; empty in a new record. */
  filename: string
}

export type RecordTreeDay = { day: number; count: number }
export type RecordTreeMonth = { month: number; days: RecordTreeDay[] }
export type RecordTreeYear = { year: number; months: RecordTreeMonth[] }
export type RecordTree = { years: RecordTreeYear[] }

export type Todo = {
  id: string
  title: string
  done: boolean
  createdAt?: string
  updatedAt?: string
  completedAt?: string | null
  order?: number
  content?: string | null
}
export type TodoPatch = { title?: string; content?: string }

// ---- goals

export type GoalRecordLine = { date: string; filename: string; title: string; ratings: Ratings }
export type GoalChild = { name: string; progress: number; records: GoalRecordLine[] }
export type Goal = { name: string; progress: number; updatedAt: string; children: GoalChild[] }

// ---- graph and boards

export type GraphNode =
  | { type: 'record'; id: string; date: string; time: string; title: string; x: number; y: number }
  | { type: 'goal'; id: string; name: string; progress: number; x: number; y: number }
  | { type: 'topic'; id: string; name: string; x: number; y: number }
export type EdgeSource = 'llm' | 'user'
export type GraphEdge = { id: string; from: string; to: string; weight: number; source: EdgeSource; confirmed: boolean }
export type Graph = {
  version: string
  nodes: GraphNode[]
  edges: GraphEdge[]
  layout: { algorithm: string; timestamp: string }
}

export type ScoredNode = { id: string; label: string; nodeType: 'record' | 'goal' | 'topic'; score: number; degree?: number }
export type BridgeNode = { id: string; label: string; nodeType: 'record' | 'goal' | 'topic'; communitiesLinked: number }
export type GraphInsights = {
  pagerank: ScoredNode[]
  /** Community number (as text) → node ids. */
  communities: Record<string, string[]>
  godNodes: ScoredNode[]
  bridges: BridgeNode[]
}

export type BoardRecord = {
  nodeId: string
  filename: string
  date: string
  time: string
  title: string
  /** The first 50 characters of the record text. */
  content: string
  /** "" when the record has none. */
  goal: string
}
export type BoardTopic = { nodeId: string; name: string; records: BoardRecord[] }
export type TopicBoardData = { topics: BoardTopic[]; unclassified: BoardRecord[] }
export type BoardTopicItem = { nodeId: string; name: string; recordCount: number; weight: number }
export type BoardGoal = { nodeId: string; name: string; progress: number; topics: BoardTopicItem[] }
export type GoalBoardData = { goals: BoardGoal[]; unassigned: BoardTopicItem[] }

export type RenameTopicResult = { graph: Graph; merged: boolean; mergedInto?: string }
export type DeleteEmptyTopicsResult = { graph: Graph; deleted: string[] }

// ---- statistics and reports

export type MonthPhase = { range: string; trait: string; avgFocus: number; avgAffect: number }
export type GoalEvolution = { goal: string; from: number; to: number }
export type MonthlyStat = {
  period: string
  daysRecorded: number
  totalEntries: number
  avgRatings: number[]
  phases: MonthPhase[]
  goalEvolution: GoalEvolution[]
  pattern: string
  suggestion: string
  efficiencyNote: string
  recordTitles: string[]
  recordSnippets: string[]
}

export type WeekRecap = {
  /** The Monday, "YYYY-MM-DD". */
  weekStart: string
  /** The Sunday. */
  weekEnd: string
  isoPeriod: string
  recordedDays: string[]
  totalEntries: number
  pattern: string
}

export type MonthSummary = { month: number; pattern: string; entries: number }
export type YearlyStat = {
  period: string
  daysRecorded: number
  totalEntries: number
  avgRatings: number[]
  monthly: MonthSummary[]
  pattern: string
  recordTitles: string[]
}

export type ReportSection = { title: string; content: string }
export type ReportInsight = {
  pattern: string
  suggestion: string
  efficiencyNote: string
  sections: ReportSection[]
  /** A stored report read back: whether the AI wrote it (false: fixed rules, or a hand edit). An AI run's answer has none. */
  fromAi?: boolean
}
export type YearlySummary = {
  period: string
  overview: string
  sections: ReportSection[]
  suggestion: string
  efficiencyNote: string
  fromAi: boolean
}
export type ReportKind = 'daily' | 'weekly' | 'monthly' | 'yearly'

// ---- AI assistance

export type OrganizeRatings = {
  initiative?: number | null
  focus?: number | null
  persistence?: number | null
  affect?: number | null
  reflection?: number | null
}
export type OrganizeResult = {
  title: string
  content: string
  ratings: OrganizeRatings
  goal: string | null
  suggestedGoal: string | null
  topics: string[]
}
export type GoalCandidate = { name: string; reason: string; suggestedTopics?: string[] }
export type TopicCandidate = { name: string; reason: string; records: string[] }
export type TopicNameCandidate = { name: string; reason: string }
export type ClassifySuggestion = { filename: string; topicName: string; confidence: number; reason: string }
export type TopicGoalSuggestion = { topicName: string; goalName: string; confidence: number; reason: string }
export type RecordDraft = { title: string; content: string; date: string | null; confidence: number; rationale: string }
export type ExtractionOutcome = {
  graph: Graph
  newTopicIds: string[]
  newTopicNames: string[]
  newEdgeIds: string[]
  failedChunks: number
}
export type ConnectionTest = { ok: boolean; latencyMs: number; error: string | null }
