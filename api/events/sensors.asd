// sprax.sensors.Accelerometer and Geolocation, and their update events
// AccelerometerEvent and GeolocationEvent. Both sensors share the native
// base zemplar::SensorObject (sensor_object.h), which registers with the
// platform's sensor source while listeners exist and polls it from an
// interval of the player.

package sprax.events {

public class AccelerometerEvent extends Event {
    public static const UPDATE:String = "update";

    public var accelerationX:Number = NaN;
    public var accelerationY:Number = NaN;
    public var accelerationZ:Number = NaN;
    public var timestamp:Number = NaN;

    [recipe(ctor_pass=3)]
    public function AccelerometerEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                       timestamp:Number = 0, accelerationX:Number = 0, accelerationY:Number = 0,
                                       accelerationZ:Number = 0);

    [recipe(clone="type bubbles cancelable timestamp accelerationX accelerationY accelerationZ")]
    override public function clone():Event;
    [recipe(call="formatToString AccelerometerEvent type bubbles cancelable timestamp accelerationX accelerationY accelerationZ")]
    override public function toString():String;
}

public class GeolocationEvent extends Event {
    public static const UPDATE:String = "update";

    public var latitude:Number = NaN;
    public var longitude:Number = NaN;
    public var altitude:Number = NaN;
    public var horizontalAccuracy:Number = NaN;
    public var verticalAccuracy:Number = NaN;
    public var speed:Number = NaN;
    public var heading:Number = NaN;
    public var timestamp:int;

    // Stores the timestamp through ToInt32 (event_classes.cpp).
    public function GeolocationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     latitude:Number = 0, longitude:Number = 0, altitude:Number = 0,
                                     horizontalAccuracy:Number = 0, verticalAccuracy:Number = 0, speed:Number = 0,
                                     heading:Number = 0, timestamp:Number = 0);

    [recipe(clone="type bubbles cancelable latitude longitude altitude horizontalAccuracy verticalAccuracy speed heading timestamp")]
    override public function clone():Event;
    [recipe(call="formatToString GeolocationEvent type bubbles cancelable latitude longitude altitude horizontalAccuracy verticalAccuracy speed heading timestamp")]
    override public function toString():String;
}

}

package sprax.sensors {

import sprax.events.EventDispatcher;

[native(cls="AccelerometerClass", instance="AccelerometerObject")]
public class Accelerometer extends EventDispatcher {
    [recipe(ctor)] public function Accelerometer();

    [native] public function setRequestedUpdateInterval(interval:Number):void;
    [native] public function get muted():Boolean;
    [native] public static function get isSupported():Boolean;
}

[native(cls="GeolocationClass", instance="GeolocationObject")]
public class Geolocation extends EventDispatcher {
    [recipe(ctor)] public function Geolocation();

    [native] public function setRequestedUpdateInterval(interval:Number):void;
    [native] public function get muted():Boolean;
    [native] public static function get isSupported():Boolean;
}

}
