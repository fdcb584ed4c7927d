import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { bold, key, plain, type RichPiece } from '../rules/richText';
import { RichText } from './RichText';

describe('RichText', () => {
  it('draws each kind of piece as its element', () => {
    const cases: [RichPiece[], string][] = [
      [[plain('Press '), key('G'), plain(' or click '), bold('Git')], '<span>Press </span><kbd>G</kbd><span> or click </span><b>Git</b>'],
      [[plain('Run '), { text: 'git status', kind: 'code' }], '<span>Run </span><code>git status</code>'],
      [[plain('<b>not bold</b>')], '<span>&lt;b&gt;not bold&lt;/b&gt;</span>'],
      [[], ''],
    ];
    for (const [pieces, html] of cases) {
      const { container, unmount } = render(<RichText pieces={pieces} />);
      expect(container.innerHTML).toBe(html);
      unmount();
    }
  });
});
