import { describe, expect, it } from 'vitest';
import type { KitSkill } from '../../client/types';
import { takeSkill } from './SkillCompletion';

const skill = (name: string, agent: string, more: Partial<KitSkill> = {}): KitSkill => ({
  name, desc: '', hint: '', agent, scope: 'project', kind: 'skill', path: `/p/${agent}/${name}`, ...more,
});

describe('taking a skill from the composer text', () => {
  const kit = [skill('deploy', 'codex'), skill('notes', 'claude', { also: 'codex' }), skill('lint', 'claude'), skill('lint', 'codex')];
  it.each<[string, 'claude' | 'codex', { agent: string; text: string } | null]>([
    ['/deploy to staging', 'claude', { agent: 'codex', text: '$deploy to staging' }],
    ['  /notes  ', 'codex', { agent: 'codex', text: '$notes' }],
    ['/notes v2', 'claude', { agent: 'claude', text: '/notes v2' }],
    ['/lint all', 'codex', { agent: 'codex', text: '$lint all' }],
    ['/lint', 'claude', { agent: 'claude', text: '/lint' }],
    ['/nothing here', 'claude', null],
    ['deploy', 'claude', null],
  ])('takes %j with %s', (text, agent, want) => {
    const run = takeSkill(kit, text, agent);
    expect(run ? { agent: run.agent, text: run.text } : null).toEqual(want);
  });
});
