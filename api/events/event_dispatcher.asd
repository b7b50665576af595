// sprax.events.EventDispatcher: the class behind every dispatching object.
// The listener registry and propagation are native (zemplar::EventDispatcherObject);
// the constructor, toString, dispatchEvent and the HTTP status event are compiled.

package sprax.events {

[native(cls="EventDispatcherClass", instance="EventDispatcherObject"), pending]
public class EventDispatcher implements IEventDispatcher {
    [pending] public function EventDispatcher(target:IEventDispatcher = null);

    [native] private function ctor(target:IEventDispatcher):void;
    [pending] public function toString():String;
    // Both reach a virtual operation of the native object, so an overriding
    // native class is called from the same script method.
    [native] public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    [native] public function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    [pending] public function dispatchEvent(event:Event):Boolean;
    [native] public function hasEventListener(type:String):Boolean;
    [native] public function willTrigger(type:String):Boolean;
    [native] private function dispatchEventFunction(event:Event):Boolean;
    [native] private function get listeners():Array;
    [pending] private function dispatchHttpStatusEvent(status:uint, responseURL:String, headers:String):void;
    [pending] private static final function trimHeaderValue(s:String):String;
}

}
