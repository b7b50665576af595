// sprax.utils.Timer, its event class sprax.events.TimerEvent, and the
// package functions setTimeout, setInterval, clearTimeout and clearInterval
// over sprax.utils.SetIntervalTimer. The native half of Timer
// (zemplar::TimerObject, zemplar::TimerClass) registers an interval with
// the player's interval manager while the timer runs; the compiled halves
// are timer.cpp.

package sprax.events {

[native(cls="TimerEventClass", instance="TimerEventObject")]
public class TimerEvent extends Event {
    public static const TIMER:String = "timer";
    public static const TIMER_COMPLETE:String = "timerComplete";

    [recipe(ctor_pass=3)]
    public function TimerEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false);

    [recipe(clone="type bubbles cancelable")] override public function clone():Event;
    [recipe(call="formatToString TimerEvent type bubbles cancelable eventPhase")]
    override public function toString():String;
    [native] public function updateAfterEvent():void;
}

}

package sprax.utils {

import sprax.events.EventDispatcher;
import sprax.events.TimerEvent;

[native(cls="TimerClass", instance="TimerObject")]
public class Timer extends EventDispatcher {
    private var m_delay:Number;
    private var m_repeatCount:int;
    private var m_iteration:int;

    public function Timer(delay:Number, repeatCount:int = 0);

    [recipe(get=m_delay)] public function get delay():Number;
    public function set delay(value:Number):void;
    [recipe(get=m_repeatCount)] public function get repeatCount():int;
    public function set repeatCount(value:int):void;
    [recipe(get=m_iteration)] public function get currentCount():int;
    [native] public function get running():Boolean;
    public function start():void;
    [native] public function stop():void;
    public function reset():void;
    [native] private function _start(delay:Number, closure:Function):void;
    [native] private function _timerDispatch():void;
    private function tick():void;
}

// The timer behind setTimeout and setInterval: it calls its function with
// the stored arguments on each tick. Ids are 1-based positions in
// intervals, never reused.
[cinit(compiled)]
public final class SetIntervalTimer extends Timer {
    private static var intervals:Array;

    internal var id:uint;
    private var closure:Function;
    private var rest:Array;

    public function SetIntervalTimer(closure:Function, delay:Number, repeats:Boolean, rest:Array);

    private function onTimer(event:TimerEvent):void;
    internal static function clearInterval(id:uint):void;
}

public function setTimeout(closure:Function, delay:Number, ...rest):uint;
public function setInterval(closure:Function, delay:Number, ...rest):uint;
public function clearTimeout(id:uint):void;
public function clearInterval(id:uint):void;

}
