import { useEffect, useRef, type HTMLAttributes, type RefObject } from 'react';
import { LoaderCircle } from 'lucide-react';

/**
 * How often every spinner turns by an eighth. A CSS rotation animates every
 * display frame, and without a GPU device the web view composites each of
 * those frames in software: a spinner on screen for as long as the agent runs
 * took a steady share of the CPU and delayed the paints of the streamed text.
 * Eight steps a second still read as turning.
 */
const STEP_MS = 125;

const turning = new Set<HTMLElement>();
let angle = 0;
let timer: ReturnType<typeof setInterval> | null = null;

function step(): void {
  angle = (angle + 45) % 360;
  for (const element of turning) element.style.transform = `rotate(${angle}deg)`;
}

/** Turns the element in steps, in time with every other spinner, while it is mounted. */
function useStepTurn(ref: RefObject<HTMLElement>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    turning.add(element);
    element.style.transform = `rotate(${angle}deg)`;
    timer ??= setInterval(step, STEP_MS);
    return () => {
      turning.delete(element);
      if (turning.size === 0 && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
    };
  }, [ref]);
}

/** The loading spinner (a turning circle of `size` pixels). */
export function StepSpinner({ size, ...rest }: { size: number } & HTMLAttributes<HTMLSpanElement>) {
  const ref = useRef<HTMLSpanElement>(null);
  useStepTurn(ref);
  return (
    <span ref={ref} {...rest} style={{ display: 'inline-flex', flex: 'none' }}>
      <LoaderCircle size={size} />
    </span>
  );
}
