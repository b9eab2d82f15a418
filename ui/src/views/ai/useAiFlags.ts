// The AI switches of a workspace, read when the workspace changes: each is on
// until the answer arrives and unless it says false; a failed read changes none.
import { useEffect, useState } from 'react'
import { useCommands, type AiBehavior } from '@/lib/commands'

type AiFlags = Pick<AiBehavior, 'enableRecommend' | 'enableOrganize' | 'enableReportAi'>

export function useAiFlags(root: string | null): AiFlags {
  const commands = useCommands()
  const [flags, setFlags] = useState<AiFlags>({ enableRecommend: true, enableOrganize: true, enableReportAi: true })
  useEffect(() => {
    if (!root) return
    let live = true
    commands.read_ai_behavior({ path: root }).then(
      (b) => {
        if (live && b)
          setFlags({
            enableRecommend: b.enableRecommend !== false,
            enableOrganize: b.enableOrganize !== false,
            enableReportAi: b.enableReportAi !== false,
          })
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [commands, root])
  return flags
}
