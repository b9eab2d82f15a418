// 测试连接: one minimal request with the settings in force, its outcome beside the
// button and in a toast. Shown where the address is typed (AI 模型) and beside the
// time-out it is bounded by (AI 行为).
import { useState, type ReactNode } from 'react'
import { Loader2 } from 'lucide-react'
import { Button } from '@/components/ui/button'
import { useCommands, type ConnectionTest } from '@/lib/commands'
import { notify } from '@/lib/notify'
import { Row } from '@/components/settings/SettingsRows'

export function TestConnectionRow({
  root,
  stillShown,
  result,
  onResult,
  description = '用当前配置发送一个最小请求，验证模型可达且 key 有效。',
}: {
  root: string | null
  /** Taken when a test starts: answers whether the page it began on is still shown. */
  stillShown: () => () => boolean
  /** The last outcome shown (null: none), kept by the page, which forgets it when its form is read again. */
  result: ConnectionTest | null
  onResult: (test: ConnectionTest | null) => void
  description?: ReactNode
}) {
  const commands = useCommands()
  const [testing, setTesting] = useState(false)

  const runTest = async () => {
    if (!root) {
      notify.error('未打开工作区，无法测试连接。')
      return
    }
    onResult(null)
    setTesting(true)
    const shown = stillShown()
    try {
      const r = await commands.ai_test_connection({ root })
      if (shown()) onResult(r)
      if (r.ok) notify.success(`连接成功（${r.latencyMs} ms）`)
      else notify.error(`连接失败: ${r.error ?? '未知错误'}`)
    } catch (e) {
      notify.failure('测试失败', e)
    } finally {
      setTesting(false)
    }
  }

  return (
    <Row label="测试连接" description={description}>
      <div className="flex items-center gap-2">
        {result &&
          (result.ok ? (
            <span className="text-xs text-primary">✓ 成功 ({result.latencyMs} ms)</span>
          ) : (
            <span className="text-xs text-destructive">✗ {result.error ?? '失败'}</span>
          ))}
        <Button variant="outline" size="sm" disabled={!root || testing} onClick={() => void runTest()}>
          {testing && <Loader2 className="animate-spin" />}
          测试连接
        </Button>
      </div>
    </Row>
  )
}
